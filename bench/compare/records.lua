local n = 12000
local blocks, objs, maps = {}, {}, {}
local Rec = {} Rec.__index = Rec
for i = 1, n do
  local a = i * 37 % 100
  local b = i * 7919 % 20011
  blocks[i] = {a, b, 0}
  objs[i] = setmetatable({k1 = a, k2 = b, v = 0}, Rec)
  maps[i] = {k1 = a, k2 = b, v = 0}
end
local function by_block(x, y)
  if x[1] == y[1] then return x[2] > y[2] end
  return x[1] < y[1]
end
local function by_object(x, y)
  if x.k1 == y.k1 then return x.k2 > y.k2 end
  return x.k1 < y.k1
end
local function by_map(x, y)
  if x.k1 == y.k1 then return x.k2 > y.k2 end
  return x.k1 < y.k1
end
local function sorted(t, f)
  local c = {}
  for i = 1, #t do c[i] = t[i] end
  table.sort(c, f)
  return c
end
for _ = 1, 2 do
  for pos, r in ipairs(sorted(blocks, by_block)) do r[3] = r[3] + pos end
  for pos, r in ipairs(sorted(objs, by_object)) do r.v = r.v + pos end
  for pos, r in ipairs(sorted(maps, by_map)) do r.v = r.v + pos end
end
local total = 0
for i = 1, n do
  total = (total + i * blocks[i][3] + i * objs[i].v + i * maps[i].v) % 1000003
end
print(total)
