local function twice(f, x) return f(f(x)) end
local function sum_over(f, n) local s = 0 for i = 1, n do s = s + f(i) end return s end
local total = 0
for r = 1, 10000 do
  local k = r % 10
  local add_k = function(x) return x + k end
  local scale = function(x) return x * (k + 1) end
  local fs = {add_k, scale, function(x) return x - 1 end}
  local holder = {f = scale, g = add_k}
  for i = 1, 20 do
    total = total + add_k(i)
    total = total + scale(i)
    local g = fs[(i % 3) + 1]
    total = total + g(i)
    total = total + fs[2](i)
    total = total + holder.f(i)
    total = total + twice(add_k, i)
  end
  total = total + sum_over(scale, 10)
  total = total % 1000003
end
print(total)
