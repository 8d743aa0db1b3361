local seed = 7
local function rand(n) seed = (seed * 75 + 74) % 65537 return seed % n end

local methods = {"GET", "POST", "PUT", "DELETE"}
local paths = {"/index.html", "/api/items", "/api/users", "/static/app.js", "/login"}
local codes = {200, 200, 200, 404, 500, 301}
local parts = {}
for _ = 1, 60000 do
  local date = "2024-0" .. (1 + rand(9)) .. "-1" .. rand(10)
  local method = methods[1 + rand(4)]
  local path = paths[1 + rand(5)]
  local ident = rand(1000)
  local code = codes[1 + rand(6)]
  local size = rand(20000)
  parts[#parts + 1] = date .. " " .. method .. " " .. path .. "?id=" .. ident .. " " .. code .. " " .. size .. "\n"
end
local text = table.concat(parts):sub(1, -2)
local by_status, by_method = {}, {}
local bytes, ids, bad = 0, 0, 0
for line in (text .. "\n"):gmatch("(.-)\n") do
  local method, path, ident, code, size =
    line:match("^%d%d%d%d%-%d%d%-%d%d ([^ ?]+) ([^ ?]+)%?id=(%d+) (%d%d%d) (%d+)$")
  if method then
    code = tonumber(code)
    by_status[code] = (by_status[code] or 0) + 1
    by_method[method] = (by_method[method] or 0) + 1
    bytes = bytes + tonumber(size)
    ids = ids + tonumber(ident)
  else
    bad = bad + 1
  end
end
print(by_status[200] .. " " .. by_status[404] .. " " .. by_method["POST"] .. " " .. bytes .. " " .. ids .. " " .. bad)
