-- The LuaSocket side of scripts/bench-net: the echo server of the packed
-- game, written with a select loop. It greets each client, checks the
-- handshake reply, acknowledges it, and sends every framed packet back
-- framed. The protocol's words are given on the command line, so both sides
-- take them from the one header.
--   lua5.4 echo.lua PORT GREETING HS0 HS1 ACK0 ACK1
local socket = require("socket")

local port = tonumber(arg[1])
local greeting = arg[2] .. "\0"
local hs0, hs1 = tonumber(arg[3]), tonumber(arg[4])
local ack0, ack1 = tonumber(arg[5]), tonumber(arg[6])
local MAGIC = 0xDEADC0DE

local server = assert(socket.bind("127.0.0.1", port))
server:settimeout(0)
server:setoption("tcp-nodelay", true)

local clients = {}   -- socket -> state: { greeted, buffer }
local list = { server }

local function remove(c)
  clients[c] = nil
  for i, s in ipairs(list) do
    if s == c then table.remove(list, i) break end
  end
  c:close()
end

while true do
  local ready = socket.select(list, nil, 1)
  for _, s in ipairs(ready) do
    if s == server then
      local c = server:accept()
      if c then
        c:settimeout(0)
        c:setoption("tcp-nodelay", true)
        c:send(greeting)
        clients[c] = { greeted = true, buffer = "" }
        list[#list + 1] = c
      end
    else
      local state = clients[s]
      local data, err, partial = s:receive(65536)
      data = data or partial
      if err == "closed" and (not data or #data == 0) then
        remove(s)
      elseif data and #data > 0 then
        local buf = state.buffer .. data
        local out = {}
        local pos = 1
        if state.greeted then
          if #buf < 16 then state.buffer = buf goto continue end
          local w0, w1, n = string.unpack("<I4I4I4", buf, 1)
          if w0 ~= hs0 or w1 ~= hs1 or n ~= 16 then remove(s) goto continue end
          out[#out + 1] = string.pack("<I4I4I4", ack0, ack1, 12)
          state.greeted = false
          pos = 17
        end
        while #buf - pos + 1 >= 12 do
          local m, h, len = string.unpack("<I4I4I4", buf, pos)
          if m ~= MAGIC or h ~= 12 then pos = #buf + 1 break end
          if #buf - pos + 1 < 12 + len then break end
          out[#out + 1] = buf:sub(pos, pos + 11 + len)
          pos = pos + 12 + len
        end
        state.buffer = buf:sub(pos)
        if #out > 0 then s:send(table.concat(out)) end
      end
      ::continue::
    end
  end
end
