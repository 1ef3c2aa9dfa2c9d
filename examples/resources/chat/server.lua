-- Chat helpers: greets players, offers "/me", and answers a client's "chat:ping" network event with "chat:pong".

addEventHandler("OnPlayerJoined", function(event, client)
	messageClient("Welcome, " .. client.name .. "! Type /me <action> to describe what you do.", client, COLOUR_SKYBLUE)
	messageAllExcept(client.name .. " has joined the game.", client, COLOUR_SILVER)
end)

addEventHandler("OnPlayerQuit", function(event, client, reason)
	message(client.name .. " has left the game.", COLOUR_SILVER)
end)

addCommandHandler("me", function(command, parameters, client)
	if client == nil or client.console or parameters == nil or parameters == "" then
		return
	end
	message("* " .. client.name .. " " .. parameters, COLOUR_FUCHSIA)
end)

-- A client sends "chat:ping" with any values; the same values come back to it alone.
addNetworkHandler("chat:ping", function(client, ...)
	triggerNetworkEvent("chat:pong", client, ...)
end)
