// The API conformance script in JavaScript: every line it prints must match the other languages' scripts.
'use strict';

// JavaScript has one number type: values the other languages hold as floats are passed through float().
class Float {
    constructor(value) {
        this.value = value;
    }
}
const float = (value) => new Float(value);

function text(value) {
    if (value === null || value === undefined)
        return 'null';
    if (value instanceof Float)
        return value.value.toFixed(3);
    return String(value);
}

function show(label, ...values) {
    console.log(['api: ' + label, ...values.map(text)].join(' '));
}

// The error text of a failing call, or "ok".
function attempt(f) {
    try {
        f();
    } catch (e) {
        return e instanceof Error ? e.message : String(e);
    }
    return 'ok';
}

// Built-in classes: construction, properties, methods, to-string hooks, clone.
const v = new Vec3(3, 4, 0);
show('vec3', float(v.x), float(v.y), float(v.z), float(v.length));
show('vec3.text', String(v));
show('vec3.cross', String(v.crossProduct(new Vec3(0, 0, 1))));
const n = new Vec3(0, 3, 4);
show('vec3.normalise', float(n.normalise()), float(n.length));
v.z = 12;
show('vec3.set', float(v.length));
show('vec2.text', String(new Vec2(1.5, 2)));
const copy = reflection.clone(v);
copy.x = 0;
show('clone', float(v.x), float(copy.x), reflection.tostring(copy));
const m = new Matrix4x4();
m.setTranslate(new Vec3(1, 2, 3));
show('matrix.transform', String(m.transformCoordinate([1, 1, 1])));
m.m11 = 2;
show('matrix.element', float(m.getElement(0)));
show('matrix.badIndex', attempt(() => m.getElement(16)));
show('colour', toColour(255, 0, 0), toColour(0, 0, 255, 128));
show('inPoly', inPoly(new Vec2(1, 1), new Vec2(0, 0), [2, 0], [2, 2], [0, 2]),
     inPoly(new Vec2(5, 5), new Vec2(0, 0), [2, 0], [2, 2], [0, 2]));
show('platform', platform.name);

// Argument errors carry the same text in every language.
show('error.type', attempt(() => toColour('x', 0, 0)));
show('error.missing', attempt(() => toColour(1)));
show('error.vector', attempt(() => new Vec3(1, 1, 1).crossProduct([1, 2])));
show('error.tostring', attempt(() => reflection.tostring(thisResource)));
show('error.property', attempt(() => { v.nothing = 1; }) !== 'ok');

// Functions as values through the engine.
const doubler = reflection.createFunction((x) => x * 2);
show('function.call', reflection.call(doubler, 21));

// Resources: identity, properties, exports.
show('resource', thisResource.name, thisResource.isStarted);
show('resource.same', findResourceByName('API') === thisResource, findResourceByName('none'));
exportFunction('twice', (x) => x * 2);
show('export', thisResource.getExport('twice')(21), thisResource.getExport('nothing'));

// Events: order of handlers, arguments, preventing the default.
const order = [];
addEvent('OnApiTest', 1);
addEventHandler('OnApiTest', (event, value) => {
    order.push('first:' + value);
    if (value === 'stop')
        event.preventDefault();
});
addEventHandler('OnApiTest', (event, value) => {
    order.push('second:' + value);
});
show('event.go', triggerEvent('OnApiTest', null, 'go'));
show('event.stop', triggerEvent('OnApiTest', null, 'stop'));
show('event.order', order.join(','));
show('event.unknown', addEventHandler('OnNoSuchEvent', () => {}));

// Commands.
let heard = 'nothing';
addCommandHandler('apicommand', (command, parameters) => {
    heard = command + '|' + text(parameters);
});
show('command.has', hasCommandHandler('APICOMMAND'), hasCommandHandler('nocommand'));
consoleCommand('/apicommand one two');
show('command.heard', heard);

// Elements and clients.
const consoleElement = getConsole();
show('console', consoleElement === getConsole(), consoleElement.console, consoleElement.index);
show('element.none', getElementFromId(123456), getElementFromName('nothing'));
show('rules', server.setRule('apirule', 'on'), server.getRule('apirule'));

console.log('api: done');
