local function a(i, j)
  local ij = i + j - 1
  return 1.0 / (ij * (ij - 1) * 0.5 + i)
end

local function times(v)
  local n, out = #v, {}
  for i = 1, n do
    local s = 0.0
    for j = 1, n do s = s + a(i, j) * v[j] end
    out[i] = s
  end
  return out
end

local function times_transp(v)
  local n, out = #v, {}
  for i = 1, n do
    local s = 0.0
    for j = 1, n do s = s + a(j, i) * v[j] end
    out[i] = s
  end
  return out
end

local function times_ata(v) return times_transp(times(v)) end

local n, u, v = 200, {}, nil
for i = 1, n do u[i] = 1.0 end
for _ = 1, 10 do
  v = times_ata(u)
  u = times_ata(v)
end
local vbv, vv = 0.0, 0.0
for i = 1, n do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
print(math.floor(math.sqrt(vbv / vv) * 1e9 + 0.5))
