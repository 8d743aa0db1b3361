local seed = 7
local function rand(n) seed = (seed * 75 + 74) % 65537 return seed % n end

local ops = {"+", "-", "*"}
local function gen(d)
  if d == 0 or rand(3) == 0 then return tostring(1 + rand(99)) end
  local op = ops[1 + rand(3)]
  if rand(4) == 0 then
    local left = gen(d - 1)
    return "(" .. left .. op .. gen(d - 1) .. ")"
  end
  local left = gen(d - 1)
  return left .. op .. gen(d - 1)
end

local parse_expr

local function parse_factor(s, i)
  if s:sub(i, i) == "(" then
    local v
    v, i = parse_expr(s, i + 1)
    return v, i + 1
  end
  local j = i
  while j <= #s do
    local c = s:byte(j)
    if c < 48 or c > 57 then break end
    j = j + 1
  end
  return tonumber(s:sub(i, j - 1)), j
end

local function parse_term(s, i)
  local a
  a, i = parse_factor(s, i)
  while s:sub(i, i) == "*" do
    local b
    b, i = parse_factor(s, i + 1)
    a = a * b % 10007
  end
  return a, i
end

parse_expr = function(s, i)
  local a
  a, i = parse_term(s, i)
  while true do
    local op = s:sub(i, i)
    if op ~= "+" and op ~= "-" then break end
    local b
    b, i = parse_term(s, i + 1)
    if op == "+" then a = (a + b) % 10007 else a = (a - b + 10007) % 10007 end
  end
  return a, i
end

local exprs = {}
for _ = 1, 500 do exprs[#exprs + 1] = gen(7) end
local total, chars = 0, 0
for _ = 1, 60 do
  for _, e in ipairs(exprs) do
    local v = parse_expr(e, 1)
    total = total + v
    chars = chars + #e
  end
end
print(#exprs .. " " .. chars .. " " .. total)
