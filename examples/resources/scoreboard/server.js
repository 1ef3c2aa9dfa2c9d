// A scoreboard in JavaScript: players score with /point, /top shows the leaders, a client's "scoreboard:get" network
// event is answered with its score, and the console asks for "jsstats".
'use strict';

const scores = new Map();

const scoreOf = (client) => scores.get(client.name) ?? 0;
const isPlayer = (client) => client != null && !client.console;

addEventHandler('OnPlayerJoined', (event, client) => {
    scores.set(client.name, 0);
});

addEventHandler('OnPlayerQuit', (event, client) => {
    scores.delete(client.name);
});

addCommandHandler('point', (command, parameters, client) => {
    if (!isPlayer(client))
        return;
    const points = scoreOf(client) + 1;
    scores.set(client.name, points);
    message(`${client.name} scores and has ${points} point${points === 1 ? '' : 's'}.`, COLOUR_LIME);
});

addCommandHandler('top', (command, parameters, client) => {
    if (!isPlayer(client))
        return;
    const leaders = [...scores]
        .sort(([, a], [, b]) => b - a)
        .slice(0, 3)
        .map(([name, points]) => `${name} ${points}`);
    messageClient(`Leaders: ${leaders.join(', ') || 'nobody yet'}`, client, COLOUR_YELLOW);
});

addNetworkHandler('scoreboard:get', (client) => {
    triggerNetworkEvent('scoreboard:score', client, scoreOf(client));
});

addCommandHandler('jsstats', () => {
    const total = [...scores.values()].reduce((sum, points) => sum + points, 0);
    console.log(`scoreboard: ${scores.size} players, ${total} points`);
});

// A generator waits without holding up the server.
thread.create(function* () {
    yield* thread.wait(500);
    console.log('scoreboard: ready for the first round');
});

// Promise reactions run once the start-up script is done.
Promise.resolve().then(() => console.log('scoreboard: loaded after start-up'));
console.log(`scoreboard: ${thisResource.name} started`);
