-- The API conformance script in Lua: every line it prints must match the other languages' scripts.

local function text(value)
	if value == nil then
		return "null"
	end
	local kind = math.type(value)
	if kind == "float" then
		return string.format("%.3f", value)
	elseif kind == "integer" then
		return string.format("%d", value)
	end
	return tostring(value)
end

local function show(label, ...)
	local parts = {}
	for i = 1, select("#", ...) do
		parts[#parts + 1] = text((select(i, ...)))
	end
	print("api: " .. label .. " " .. table.concat(parts, " "))
end

-- The error text of a failing call, or "ok".
local function try(f, ...)
	local ok, message = pcall(f, ...)
	return ok and "ok" or message
end

-- Built-in classes: construction, properties, methods, to-string hooks, clone.
local v = Vec3(3, 4, 0)
show("vec3", v.x, v.y, v.z, v.length)
show("vec3.text", tostring(v))
show("vec3.cross", tostring(v:crossProduct(Vec3(0, 0, 1))))
local n = Vec3(0, 3, 4)
show("vec3.normalise", n:normalise(), n.length)
v.z = 12
show("vec3.set", v.length)
show("vec2.text", tostring(Vec2(1.5, 2)))
local copy = reflection.clone(v)
copy.x = 0
show("clone", v.x, copy.x, reflection.tostring(copy))
local m = Matrix4x4()
m:setTranslate(Vec3(1, 2, 3))
show("matrix.transform", tostring(m:transformCoordinate({1, 1, 1})))
m.m11 = 2
show("matrix.element", m:getElement(0))
show("matrix.badIndex", try(m.getElement, m, 16))
show("colour", toColour(255, 0, 0), toColour(0, 0, 255, 128))
show("inPoly", inPoly(Vec2(1, 1), Vec2(0, 0), {2, 0}, {2, 2}, {0, 2}), inPoly(Vec2(5, 5), Vec2(0, 0), {2, 0}, {2, 2}, {0, 2}))
show("platform", platform.name)

-- Argument errors carry the same text in every language.
show("error.type", try(toColour, "x", 0, 0))
show("error.missing", try(toColour, 1))
show("error.vector", try(Vec3(1, 1, 1).crossProduct, Vec3(1, 1, 1), {1, 2}))
show("error.tostring", try(reflection.tostring, thisResource))
show("error.property", try(function() v.nothing = 1 end) ~= "ok")

-- Functions as values through the engine.
local doubler = reflection.createFunction(function(x) return x * 2 end)
show("function.call", reflection.call(doubler, 21))

-- Resources: identity, properties, exports.
show("resource", thisResource.name, thisResource.isStarted)
show("resource.same", findResourceByName("API") == thisResource, findResourceByName("none"))
exportFunction("twice", function(x) return x * 2 end)
show("export", thisResource:getExport("twice")(21), thisResource:getExport("nothing"))

-- Events: order of handlers, arguments, preventing the default.
local order = {}
addEvent("OnApiTest", 1)
addEventHandler("OnApiTest", function(event, value)
	order[#order + 1] = "first:" .. value
	if value == "stop" then
		event:preventDefault()
	end
end)
addEventHandler("OnApiTest", function(event, value)
	order[#order + 1] = "second:" .. value
end)
show("event.go", triggerEvent("OnApiTest", nil, "go"))
show("event.stop", triggerEvent("OnApiTest", nil, "stop"))
show("event.order", table.concat(order, ","))
show("event.unknown", addEventHandler("OnNoSuchEvent", function() end))

-- Commands.
local heard = "nothing"
addCommandHandler("apicommand", function(command, parameters)
	heard = command .. "|" .. text(parameters)
end)
show("command.has", hasCommandHandler("APICOMMAND"), hasCommandHandler("nocommand"))
consoleCommand("/apicommand one two")
show("command.heard", heard)

-- Elements and clients.
local console = getConsole()
show("console", console == getConsole(), console.console, console.index)
show("element.none", getElementFromId(123456), getElementFromName("nothing"))
show("rules", server.setRule("apirule", "on"), server.getRule("apirule"))

print("api: done")
