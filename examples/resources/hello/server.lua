-- A small example game mode: it answers a console command, counts chat lines, reports the server's events and
-- shows timers and threads.

local chatLines = 0

addEventHandler("OnResourceStart", function(event, resource)
	if resource == thisResource then
		print("hello: " .. resource.name .. " " .. resource.version .. " started")
	end
end)

addEventHandler("OnServerStart", function(event)
	print("hello: the server is up; type 'hello <name>' or 'hellostats' in the console")
end)

addEventHandler("OnPlayerJoin", function(event, client)
	print("hello: a player is joining")
end)

addEventHandler("OnPlayerChat", function(event, client, text)
	chatLines = chatLines + 1
	-- Cancelling the event stops the line from being shown.
	if text:find("badword", 1, true) then
		event:preventDefault()
	end
end)

addEventHandler("OnPlayerQuit", function(event, client, reason)
	print("hello: a player left (reason " .. reason .. ")")
end)

addCommandHandler("hello", function(command, parameters, client)
	print("Hello, " .. (parameters ~= nil and parameters ~= "" and parameters or "world") .. "!")
end)

addCommandHandler("hellostats", function(command, parameters, client)
	print("hello: " .. chatLines .. " chat lines so far")
end)

-- Script events work the same way as the server's own: declare, handle, trigger.
addEvent("OnHelloPing", 1)
addEventHandler("OnHelloPing", function(event, text)
	print("hello: ping " .. text)
end)
triggerEvent("OnHelloPing", nil, "from the start-up")

-- A thread pauses with thread.wait (milliseconds) and goes on later; timers drive it, so the server never blocks.
thread.create(function()
	thread.wait(1000)
	print("hello: one second after the start, chat lines so far: " .. chatLines)
	thread.wait(1000)
	print("hello: and one more")
end)
