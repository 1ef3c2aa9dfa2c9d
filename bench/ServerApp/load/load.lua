-- The game mode of the load runs: every player is spawned on joining at one point, and "/echo TEXT" answers the
-- sender alone with TEXT, so that bots can time their round trips without sending chat to everyone.
addEventHandler("OnPlayerJoined", function(event, client)
	spawnPlayer(client, Vec3(0.0, 0.0, 10.0), 0.0, 0)
end)

addCommandHandler("echo", function(command, parameters, client)
	if client ~= nil and parameters ~= nil then
		messageClient(parameters, client)
	end
end)
