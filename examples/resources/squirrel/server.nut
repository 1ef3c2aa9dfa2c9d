// A small game mode in Squirrel: players shout with /shout, the console asks for "sqstats", and a client's
// "squirrel:echo" network event comes back to it reversed.

local joined = 0;

addEventHandler("OnPlayerJoined", function(event, client, ...) {
	joined++;
});

addCommandHandler("shout", function(command, parameters, client = null) {
	if (client == null || client.console || parameters == null || parameters == "")
		return;
	message(client.name + " shouts: " + parameters.toupper(), COLOUR_ORANGE);
});

addCommandHandler("sqstats", function(command, parameters, client = null) {
	print("squirrel: " + joined + " players joined so far");
});

// Values come back in reverse order.
addNetworkHandler("squirrel:echo", function(client, ...) {
	local values = vargv.reverse();
	values.insert(0, client);
	values.insert(0, "squirrel:echo");
	values.insert(0, this);
	triggerNetworkEvent.acall(values);
});

// A thread waits without holding up the server.
thread.create(function() {
	thread.wait(500);
	print("squirrel: half a second after the start");
});

print("squirrel: " + thisResource.name + " started");
