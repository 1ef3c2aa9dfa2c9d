-- Chat helpers: greets players, offers "/me", shows a help line on F1 and every ten minutes, and answers a client's
-- "chat:ping" network event with "chat:pong".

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

local HELP = "Commands: /me <action>. Press F1 to see this line again."

-- F1 shows the help line to the player who pressed it. Holding the key down sends repeats; only the first press
-- counts (pass true as the fourth argument to take the repeats as well).
bindKey(SDLK_F1, KEYSTATE_DOWN, function(event, client)
	messageClient(HELP, client, COLOUR_SKYBLUE)
end)

-- Everybody sees it every ten minutes too. The timer goes away by itself when the resource stops.
setInterval(function()
	message(HELP, COLOUR_SKYBLUE)
end, 10 * 60 * 1000)
