// @ts-check
// Calls the natives accept: the declarations must not refuse any of them.
const position = new Vec3(1, 2, 3);
const components = [position[0], position.y, new Vec2(4, 5)[1]];
const timer = setTimeout(() => console.log(components.length), 100, 'extra', 1);
clearTimeout(timer);
addEventHandler('OnResourceStart', (event, resource) => {
    if (resource === thisResource)
        event.preventDefault();
});
addEventHandler('SomeCustomEvent', (event, ...values) => console.log(values.length));
addCommandHandler('where', (command, parameters, client) => console.log(`${client.name} ${parameters}`), true);
