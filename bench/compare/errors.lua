local texts = {"12", "x7", "42", "", "abc", "7", "3.5", "100"}
local function to_int(s)
  local n = math.tointeger(tonumber(s))
  if n == nil then error("bad integer: " .. s, 0) end
  return n
end
local function check(n)
  if n % 7 == 3 then error({msg = "bad " .. n}, 0) end
  return n
end
local function deep(n)
  if n == 0 then return 100 // n end
  return 1 + deep(n - 1)
end
local function first_over(blk, lim)
  for _, x in ipairs(blk) do
    if x > lim then return x end
  end
  return 0
end
local function pair(target)
  local ok, v = pcall(function()
    for i = 1, 20 do
      for j = 1, 20 do
        if i * j == target then error({value = i + j}, 0) end
      end
    end
    return 0
  end)
  if ok then return v end
  return v.value
end
local nums = {3, 8, 1, 9, 4, 12, 7, 2}
local parsed, bad, msgs, checked, zeros, over, pairs = 0, 0, 0, 0, 0, 0, 0
for i = 1, 20000 do
  for _, s in ipairs(texts) do
    local ok, v = pcall(to_int, s)
    if ok then parsed = parsed + v else bad = bad + 1 end
  end
  local ok, e = pcall(check, i)
  if ok then checked = checked + e else msgs = msgs + #e.msg end
  if not pcall(function() return 100 // (i % 5) end) then zeros = zeros + 1 end
  if not pcall(deep, i % 20) then zeros = zeros + 1 end
  over = over + first_over(nums, i % 13)
  pairs = pairs + pair(i % 41 + 1)
end
print(parsed .. " " .. bad .. " " .. msgs .. " " .. checked .. " " .. zeros .. " " .. over .. " " .. pairs)
