local function matrix(n)
  local m = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do row[j] = (i - j) * (i + j - 2) / (n * n) end
    m[i] = row
  end
  return m
end

local function matmul(a, b)
  local c = {}
  for i = 1, #a do
    local row, out = a[i], {}
    for j = 1, #b[1] do
      local s = 0.0
      for k = 1, #b do s = s + row[k] * b[k][j] end
      out[j] = s
    end
    c[i] = out
  end
  return c
end

local n = 180
local a = matrix(n)
local c = matmul(a, a)
local trace = 0.0
for i = 1, n do trace = trace + c[i][i] end
print(math.floor(trace * 1e3 + 0.5), math.floor(c[n // 3 + 1][n // 2 + 1] * 1e6 + 0.5))
