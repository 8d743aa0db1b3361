local function make(depth)
  if depth == 0 then return {} end
  return {make(depth - 1), make(depth - 1)}
end

local function check(tree)
  local left = tree[1]
  if not left then return 1 end
  return 1 + check(left) + check(tree[2])
end

local max_depth = 15
local long_lived = make(max_depth)
local total = 0
for depth = 4, max_depth, 2 do
  for _ = 1, 2 ^ (max_depth - depth + 4) do
    total = total + check(make(depth))
  end
end
print(total, check(long_lived))
