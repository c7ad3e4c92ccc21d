-- Neovim as a user of editors/nvim sets it up: loads the plugin from ORVEL_PLUGIN with the server
-- ORVEL_LSP and the configuration of the world east (which is not called orvel), opens files of
-- three worlds below ORVEL_WORK and one outside, and writes to ORVEL_OUT, one line each, every
-- buffer's file type and the world of the client it is attached to, the findings of the
-- definition files of north and east, and how many clients run.
local out = assert(io.open(os.getenv("ORVEL_OUT"), "w"))
local work = os.getenv("ORVEL_WORK")

vim.opt.runtimepath:append(os.getenv("ORVEL_PLUGIN"))
require("orvel").setup({ cmd = { os.getenv("ORVEL_LSP") }, config = work .. "/east/night.cfg" })

local files = {
  "north/defs/hall.vrd", "north/story/hall.dlg", "north/tests/hall.test", "north/orvel",
  "north/aspects.txt", "south/hall.vrd", "east/defs/hall.vrd", "notes.test",
}
local buffers = {}
for _, file in ipairs(files) do
  vim.cmd("edit " .. work .. "/" .. file)
  buffers[file] = vim.api.nvim_get_current_buf()
end

-- Clients count among a buffer's once they have answered initialize.
local function initialized()
  for id = 1, 10 do
    local client = vim.lsp.get_client_by_id(id)
    if client and not client.initialized then return false end
  end
  return true
end
local checked = { [buffers["north/defs/hall.vrd"]] = true, [buffers["east/defs/hall.vrd"]] = true }
vim.wait(10000, function()
  for bufnr in pairs(checked) do
    if #vim.diagnostic.get(bufnr) == 0 then return false end
  end
  return initialized()
end, 20)

for _, file in ipairs(files) do
  local bufnr = buffers[file]
  local worlds = {}
  for _, client in pairs(vim.lsp.buf_get_clients(bufnr)) do
    table.insert(worlds, client.name .. " " .. client.config.root_dir:sub(#work + 2))
  end
  out:write(string.format("%s %s %s\n", file, vim.bo[bufnr].filetype, table.concat(worlds, ",")))
  if checked[bufnr] then
    for _, d in ipairs(vim.diagnostic.get(bufnr)) do
      out:write(string.format("%d:%d %s\n", d.lnum, d.col, d.message))
    end
  end
end
out:write(string.format("clients %d\n", #vim.lsp.get_active_clients()))
out:close()
vim.cmd("qall!")
