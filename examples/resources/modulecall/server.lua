-- Needs the sample module in server.xml: <modules><module src="modules/sample"/></modules>
if sample == nil then
	print("modulecall: the sample module is not loaded")
	return
end

print("sample.add(2, 3) = " .. sample.add(2, 3))
print(sample.greet("module"))
print("sample.apply = " .. sample.apply(function(x) return x * 10 end, 4))

local counter = sample.Counter(5)
counter:increment()
counter:increment(10)
print("counter.value = " .. counter.value)

local ok, err = pcall(sample.add, "two", 3)
print("sample.add error: " .. tostring(err))
