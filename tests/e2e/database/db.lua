-- The database API in Lua: every line it prints must match the other languages' scripts.

local function text(value)
	if value == nil then
		return "null"
	elseif math.type(value) == "float" then
		return string.format("%.3f", value)
	end
	return tostring(value)
end

local function show(label, ...)
	local line = "sql: " .. label
	for i = 1, select("#", ...) do
		line = line .. " " .. text((select(i, ...)))
	end
	print(line)
end

local hostile = "Robert'); DROP TABLE pupils; --"
local slow = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000000) SELECT count(*) AS c FROM n"
local steps

local function continue()
	table.remove(steps, 1)()
end

steps = {
	function()
		db.exec("CREATE TABLE pupils (id INTEGER PRIMARY KEY, name TEXT, score REAL, present, note, photo BLOB)", {},
			function(err, result)
				show("create", err, result.affected)
				continue()
			end)
	end,
	function()
		db.exec("INSERT INTO pupils (name, score, present, note, photo) VALUES (?, ?, ?, NULL, x'00ff00')",
			{hostile, 2.5, true}, function(err, result)
				show("insert", err, result.affected, result.lastId)
				continue()
			end)
	end,
	function()
		db.query("SELECT * FROM pupils WHERE name = ?", {hostile}, function(err, result)
			local row = result.rows[1]
			show("row", #result.rows, row.id, row.name, row.score, row.present, row.note, #row.photo)
			continue()
		end)
	end,
	function()
		db.query("SELEC 1", {}, function(err, result)
			show("error", err, result)
			continue()
		end)
	end,
	function()
		db.transaction({{"INSERT INTO pupils (name) VALUES (?)", {"kept?"}}, "INSERT INTO nosuch VALUES (1)"},
			function(err, results)
				show("rollback", err, results)
				continue()
			end)
	end,
	function()
		db.transaction({{"INSERT INTO pupils (name, score) VALUES (?, ?)", {"Ada", 7}}, "DELETE FROM pupils WHERE id = 1",
			{"SELECT name, score FROM pupils", {}}}, function(err, results)
				local rows = results[3].rows
				show("transaction", err, #results, results[1].lastId, results[2].affected, #rows, rows[1].name,
					rows[1].score)
				continue()
			end)
	end,
	function()
		show("bad parameter", pcall(db.query, "SELECT ?", {print}))
		db.query(slow, {}, function()
			show("late")
		end)
		db.exec("INSERT INTO pupils (name) VALUES ('queued')", {}, function()
			show("late")
		end)
		show("done")
	end,
}

continue()
