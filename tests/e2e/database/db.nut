// The database API in Squirrel: every line it prints must match the other languages' scripts.

function text(value) {
	switch (typeof value) {
	case "null":
		return "null";
	case "float":
		return format("%.3f", value);
	case "integer":
		return format("%d", value);
	case "bool":
		return value ? "true" : "false";
	}
	return value.tostring();
}

function show(label, ...) {
	local line = "sql: " + label;
	foreach (value in vargv)
		line += " " + text(value);
	print(line);
}

local hostile = "Robert'); DROP TABLE pupils; --";
local slow = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000000) SELECT count(*) AS c FROM n";
local steps = [];

function proceed() {
	steps.remove(0)();
}

steps = [
	function() {
		db.exec("CREATE TABLE pupils (id INTEGER PRIMARY KEY, name TEXT, score REAL, present, note, photo BLOB)", [],
			function(err, result) {
				show("create", err, result.affected);
				proceed();
			});
	},
	function() {
		db.exec("INSERT INTO pupils (name, score, present, note, photo) VALUES (?, ?, ?, NULL, x'00ff00')",
			[hostile, 2.5, true], function(err, result) {
				show("insert", err, result.affected, result.lastId);
				proceed();
			});
	},
	function() {
		db.query("SELECT * FROM pupils WHERE name = ?", [hostile], function(err, result) {
			local row = result.rows[0];
			show("row", result.rows.len(), row.id, row.name, row.score, row.present, row.note, row.photo.len());
			proceed();
		});
	},
	function() {
		db.query("SELEC 1", [], function(err, result) {
			show("error", err, result);
			proceed();
		});
	},
	function() {
		db.transaction([["INSERT INTO pupils (name) VALUES (?)", ["kept?"]], "INSERT INTO nosuch VALUES (1)"],
			function(err, results) {
				show("rollback", err, results);
				proceed();
			});
	},
	function() {
		db.transaction([["INSERT INTO pupils (name, score) VALUES (?, ?)", ["Ada", 7]], "DELETE FROM pupils WHERE id = 1",
			["SELECT name, score FROM pupils", []]], function(err, results) {
				local rows = results[2].rows;
				show("transaction", err, results.len(), results[0].lastId, results[1].affected, rows.len(), rows[0].name,
					rows[0].score);
				proceed();
			});
	},
	function() {
		local outcome = "true";
		try {
			db.query("SELECT ?", [print]);
		} catch (e) {
			outcome = "false " + e;
		}
		show("bad parameter", outcome);
		db.query(slow, [], function(err, result) {
			show("late");
		});
		db.exec("INSERT INTO pupils (name) VALUES ('queued')", [], function(err, result) {
			show("late");
		});
		show("done");
	}
];

proceed();
