// The API conformance script in Squirrel: every line it prints must match the other languages' scripts.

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
	case "string":
		return value;
	}
	return value.tostring();
}

function show(label, ...) {
	local line = "api: " + label;
	foreach (i, value in vargv)
		line += " " + text(value);
	print(line);
}

// The error text of a failing call, or "ok".
function attempt(f) {
	try {
		f();
	} catch (e) {
		return e;
	}
	return "ok";
}

// Built-in classes: construction, properties, methods, to-string hooks, clone.
local v = Vec3(3, 4, 0);
show("vec3", v.x, v.y, v.z, v.length);
show("vec3.text", v.tostring());
show("vec3.cross", v.crossProduct(Vec3(0, 0, 1)).tostring());
local n = Vec3(0, 3, 4);
show("vec3.normalise", n.normalise(), n.length);
v.z = 12;
show("vec3.set", v.length);
show("vec2.text", Vec2(1.5, 2).tostring());
local copy = reflection["clone"](v); // "clone" is a keyword
copy.x = 0;
show("clone", v.x, copy.x, reflection.tostring(copy));
local m = Matrix4x4();
m.setTranslate(Vec3(1, 2, 3));
show("matrix.transform", m.transformCoordinate([1, 1, 1]).tostring());
m.m11 = 2;
show("matrix.element", m.getElement(0));
show("matrix.badIndex", attempt(@() m.getElement(16)));
show("colour", toColour(255, 0, 0), toColour(0, 0, 255, 128));
show("inPoly", inPoly(Vec2(1, 1), Vec2(0, 0), [2, 0], [2, 2], [0, 2]), inPoly(Vec2(5, 5), Vec2(0, 0), [2, 0], [2, 2], [0, 2]));
show("platform", platform.name);

// Argument errors carry the same text in every language.
show("error.type", attempt(@() toColour("x", 0, 0)));
show("error.missing", attempt(@() toColour(1)));
show("error.vector", attempt(@() Vec3(1, 1, 1).crossProduct([1, 2])));
show("error.tostring", attempt(@() reflection.tostring(thisResource)));
show("error.property", attempt(function() { v.nothing = 1; }) != "ok");

// Functions as values through the engine.
local doubler = reflection.createFunction(@(x) x * 2);
show("function.call", reflection.call(doubler, 21));

// Resources: identity, properties, exports.
show("resource", thisResource.name, thisResource.isStarted);
show("resource.same", findResourceByName("API") == thisResource, findResourceByName("none"));
exportFunction("twice", @(x) x * 2);
show("export", thisResource.getExport("twice")(21), thisResource.getExport("nothing"));

// Events: order of handlers, arguments, preventing the default.
local order = [];
addEvent("OnApiTest", 1);
addEventHandler("OnApiTest", function(event, value) {
	order.append("first:" + value);
	if (value == "stop")
		event.preventDefault();
});
addEventHandler("OnApiTest", function(event, value) {
	order.append("second:" + value);
});
show("event.go", triggerEvent("OnApiTest", null, "go"));
show("event.stop", triggerEvent("OnApiTest", null, "stop"));
local joined = "";
foreach (i, entry in order)
	joined += (i == 0 ? "" : ",") + entry;
show("event.order", joined);
show("event.unknown", addEventHandler("OnNoSuchEvent", function() {}));

// Commands.
local heard = "nothing";
addCommandHandler("apicommand", function(command, parameters, client = null) {
	heard = command + "|" + text(parameters);
});
show("command.has", hasCommandHandler("APICOMMAND"), hasCommandHandler("nocommand"));
consoleCommand("/apicommand one two");
show("command.heard", heard);

// Elements and clients.
local console = getConsole();
show("console", console == getConsole(), console.console, console.index);
show("element.none", getElementFromId(123456), getElementFromName("nothing"));
show("rules", server.setRule("apirule", "on"), server.getRule("apirule"));

print("api: done");
