-- Free roam: every player is spawned on joining and again after dying, "/car <model>" puts a vehicle beside
-- them, and freeroam.map places a few vehicles and pickups. Everything this script creates belongs to the
-- resource, so stopping it removes the vehicles too.

local spawnPoint = Vec3(1200.0, -850.0, 15.0)
local spawnHeading = 0.0
local skin = 0
local respawnDelay = 3000 -- milliseconds

local function spawn(client)
	spawnPlayer(client, spawnPoint, spawnHeading, skin)
end

addEventHandler("OnPlayerJoined", function(event, client)
	spawn(client)
	messageClient("Welcome to free roam! Type /car <model> for a vehicle.", client)
end)

-- Dead players come back at the spawn point after a short pause.
addEventHandler("OnPedWasted", function(event, ped, attacker, weapon, bodyPart)
	local client = getClientFromPlayerElement(ped)
	if client ~= nil then
		setTimeout(function()
			-- The player may have left while we waited.
			if getClient(client.index) == client then
				spawn(client)
			end
		end, respawnDelay)
	end
end)

addCommandHandler("car", function(command, parameters, client)
	local model = tonumber(parameters)
	if model == nil then
		messageClient("Usage: /car <model>", client)
		return
	end
	local player = client.player
	if player == nil then
		messageClient("You need to be spawned first.", client)
		return
	end
	local position = player.position
	local vehicle = gta.createVehicle(model, Vec3(position.x + 3.0, position.y, position.z))
	vehicle.heading = player.heading
	messageClient("Here is your vehicle.", client)
end)
