// The database API in JavaScript: every line it prints must match the other languages' scripts.
'use strict';

function text(value) {
    if (value === null || value === undefined)
        return 'null';
    return String(value);
}

function show(label, ...values) {
    console.log(['sql: ' + label, ...values.map(text)].join(' '));
}

const hostile = "Robert'); DROP TABLE pupils; --";
const slow = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000000) SELECT count(*) AS c FROM n';

const steps = [
    () => db.exec('CREATE TABLE pupils (id INTEGER PRIMARY KEY, name TEXT, score REAL, present, note, photo BLOB)', [],
        (err, result) => {
            show('create', err, result.affected);
            proceed();
        }),
    () => db.exec("INSERT INTO pupils (name, score, present, note, photo) VALUES (?, ?, ?, NULL, x'00ff00')",
        [hostile, 2.5, true], (err, result) => {
            show('insert', err, result.affected, result.lastId);
            proceed();
        }),
    () => db.query('SELECT * FROM pupils WHERE name = ?', [hostile], (err, result) => {
        const row = result.rows[0];
        // JavaScript has one number type: the column the others hold as a float is shown as one.
        show('row', result.rows.length, row.id, row.name, row.score.toFixed(3), row.present, row.note,
            row.photo.byteLength);
        proceed();
    }),
    () => db.query('SELEC 1', [], (err, result) => {
        show('error', err, result);
        proceed();
    }),
    () => db.transaction([['INSERT INTO pupils (name) VALUES (?)', ['kept?']], 'INSERT INTO nosuch VALUES (1)'],
        (err, results) => {
            show('rollback', err, results);
            proceed();
        }),
    () => db.transaction([['INSERT INTO pupils (name, score) VALUES (?, ?)', ['Ada', 7]], 'DELETE FROM pupils WHERE id = 1',
        ['SELECT name, score FROM pupils', []]], (err, results) => {
        const rows = results[2].rows;
        show('transaction', err, results.length, results[0].lastId, results[1].affected, rows.length, rows[0].name,
            rows[0].score.toFixed(3));
        proceed();
    }),
    () => {
        let outcome = 'true';
        try {
            db.query('SELECT ?', [show]);
        } catch (e) {
            outcome = 'false ' + (e instanceof Error ? e.message : String(e));
        }
        show('bad parameter', outcome);
        db.query(slow, [], () => show('late'));
        db.exec("INSERT INTO pupils (name) VALUES ('queued')", [], () => show('late'));
        show('done');
    },
];

function proceed() {
    steps.shift()();
}

proceed();
