local function map(f, items)
  local out = {}
  for i = 1, #items do out[i] = f(items[i]) end
  return out
end

local function keep(f, items)
  local out = {}
  for _, x in ipairs(items) do
    if f(x) then out[#out + 1] = x end
  end
  return out
end

local function fold(f, acc, items)
  for _, x in ipairs(items) do acc = f(acc, x) end
  return acc
end

local function square(x) return x * x end
local function add(a, b) return a + b end

local nums = {}
for i = 1, 1000 do nums[i] = i end
local total = 0
for r = 1, 1500 do
  local squares = map(square, nums)
  local odd = keep(function(x) return x % 2 == 1 end, squares)
  local shifted = map(function(x) return x + r end, odd)
  total = total + fold(add, 0, shifted) % 1000003
end
print(total)
