local seed = 7
local function rand(n) seed = (seed * 75 + 74) % 65537 return seed % n end

local function unique(xs)
  local seen, out = {}, {}
  for _, x in ipairs(xs) do
    if not seen[x] then seen[x] = true; out[#out + 1] = x end
  end
  return out
end
local function setof(xs)
  local s = {}
  for _, x in ipairs(xs) do s[x] = true end
  return s
end
local function concat(xs, ys)
  local out = {}
  for _, x in ipairs(xs) do out[#out + 1] = x end
  for _, y in ipairs(ys) do out[#out + 1] = y end
  return out
end
local function keep(xs, s, want)
  local out = {}
  for _, x in ipairs(unique(xs)) do
    if (s[x] == true) == want then out[#out + 1] = x end
  end
  return out
end

local a, b = {}, {}
for _ = 1, 3000 do a[#a + 1] = rand(5000); b[#b + 1] = rand(5000) end
local names = {}
for _ = 1, 2000 do names[#names + 1] = "k" .. rand(1500) end
local total = 0
for _ = 1, 60 do
  local sa, sb = setof(a), setof(b)
  total = total + #unique(a) + #unique(concat(a, b)) + #keep(a, sb, true) + #keep(a, sb, false)
    + #concat(keep(a, sb, false), keep(b, sa, false)) + #unique(names)
end
local sa, sb = setof(a), setof(b)
local both = keep(a, sb, true)
local only = concat(keep(a, sb, false), keep(b, sa, false))
local counts, ncounts = {}, 0
for _, x in ipairs(a) do
  local n = counts[x]
  if n then counts[x] = n + 1 else counts[x] = 1; ncounts = ncounts + 1 end
end
local hits = 0
for _ = 1, 100 do
  for _, y in ipairs(b) do
    local n = counts[y]
    if n then hits = hits + n end
  end
end
local squares = {}
for i = 1, 5000 do squares[i] = i * i % 1000 end
local sum = 0
for _ = 1, 40 do
  for i = 1, 5000 do sum = sum + squares[i] end
end
print(total .. " " .. #both .. " " .. both[1] .. " " .. only[#only] .. " " .. ncounts .. " " .. hits .. " " .. sum)
