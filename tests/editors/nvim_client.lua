-- Neovim as an author's editor on a world: starts the server with the built-in client, opens a
-- definition file, and writes what the editor shows to ORVEL_OUT, one line each: the diagnostics
-- of the buffer as the editor has them (line, column, end column, from 0, and the message), then
-- again after an edit that mends it, then after an event added and saved once the exploration's
-- findings have come, where going to the definition of the story file's first header lands, the
-- references of its second header's event, what hovering over the first header shows first, and
-- what completion offers after an aspect. ORVEL_LSP is the server, ORVEL_WORLD the world's
-- directory.
local out = assert(io.open(os.getenv("ORVEL_OUT"), "w"))
local world = os.getenv("ORVEL_WORLD")

local function finish(status)
  out:close()
  vim.cmd((status == 0 and "qall!" or "cquit! " .. status))
end

local client = vim.lsp.start_client({
  name = "orvel",
  cmd = { os.getenv("ORVEL_LSP") },
  root_dir = world,
})
if not client then
  out:write("the server did not start\n")
  finish(1)
end

local function show(title)
  out:write(title .. "\n")
  local shown = vim.diagnostic.get(0)
  table.sort(shown, function(a, b)
    if a.lnum ~= b.lnum then return a.lnum < b.lnum end
    if a.col ~= b.col then return a.col < b.col end
    return a.message < b.message
  end)
  for _, d in ipairs(shown) do
    out:write(string.format("%d:%d-%d %s\n", d.lnum, d.col, d.end_col, d.message))
  end
end

vim.cmd("edit " .. world .. "/defs/hall.vrd")
local definitions = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(0, client)
vim.wait(10000, function() return #vim.diagnostic.get(0) > 0 end, 20)
show("typed")

-- "étage" becomes "door": the buffer is changed as typed, not saved.
vim.api.nvim_buf_set_lines(0, 3, 4, false, { "door: open>shut   # 🌊" })
vim.wait(10000, function() return #vim.diagnostic.get(0) == 0 end, 20)
show("mended")

-- An event that only reverting it lets be called: the exploration finds it once saved.
vim.api.nvim_buf_set_lines(0, 4, 4, false, { "# Lock", "door: locked>shut" })
vim.cmd("write")
vim.wait(20000, function()
  for _, d in ipairs(vim.diagnostic.get(0)) do
    if d.message:find("playing backwards", 1, true) then return true end
  end
  return false
end, 20)
show("saved")

vim.cmd("edit " .. world .. "/story/hall.dlg")
vim.lsp.buf_attach_client(0, client)
local replies = vim.lsp.buf_request_sync(0, "textDocument/definition", {
  textDocument = { uri = vim.uri_from_bufnr(0) },
  position = { line = 0, character = 1 },
}, 10000)
for _, reply in pairs(replies or {}) do
  local result = reply.result
  if result then
    out:write(string.format("definition %s:%d\n", vim.uri_to_fname(result.uri):sub(#world + 2),
                            result.range.start.line))
  end
end

-- Every place that names the event of the dialog header "# Shut", its own header included.
replies = vim.lsp.buf_request_sync(0, "textDocument/references", {
  textDocument = { uri = vim.uri_from_bufnr(0) },
  position = { line = 2, character = 3 },
  context = { includeDeclaration = true },
}, 10000)
for _, reply in pairs(replies or {}) do
  local places = {}
  for _, location in ipairs(reply.result or {}) do
    table.insert(places, string.format("%s:%d:%d", vim.uri_to_fname(location.uri):sub(#world + 2),
                                       location.range.start.line, location.range.start.character))
  end
  out:write("references " .. table.concat(places, " ") .. "\n")
end

-- Hovering over the first header shows its event; the first line of what it shows.
local hovers = vim.lsp.buf_request_sync(0, "textDocument/hover", {
  textDocument = { uri = vim.uri_from_bufnr(0) },
  position = { line = 0, character = 1 },
}, 10000)
for _, reply in pairs(hovers or {}) do
  if reply.result then
    out:write("hover " .. vim.split(reply.result.contents.value, "\n")[1] .. "\n")
  end
end

-- Completion after "door: " in the definition file offers the aspect's values.
local completions = vim.lsp.buf_request_sync(definitions, "textDocument/completion", {
  textDocument = { uri = vim.uri_from_bufnr(definitions) },
  position = { line = 1, character = 6 },
}, 10000)
for _, reply in pairs(completions or {}) do
  if reply.result then
    local labels = {}
    for _, item in ipairs(reply.result.items) do table.insert(labels, item.label) end
    out:write("completion " .. table.concat(labels, " ") .. "\n")
  end
end
finish(0)
