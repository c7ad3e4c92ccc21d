-- orvel for Neovim 0.7 or later: the file types of an orvel world, and orvel-lsp started for each
-- world with the editor's built-in client, every buffer of the world attached to it.
--
--   vim.opt.runtimepath:append("/path/to/orvel/editors/nvim")
--   require("orvel").setup({ cmd = { "orvel-lsp" } })
--
-- A world is the directory of the nearest file called orvel at or above a buffer's file, or the
-- directory of the configuration named by `config`. See doc/editors.md.
local M = {}

-- The file type of each kind of file.
M.filetypes = {
  config = "orvel-config",
  aspects = "orvel-aspects",
  definitions = "orvel-definitions",
  story = "orvel-story",
  test = "orvel-test",
}

local defaults = {
  cmd = { "orvel-lsp" },
  -- The world's configuration when it is not called orvel: a path, absolute or from the working
  -- directory at setup; the server gets it as its initialization option config.
  config = nil,
  -- The names of aspect files (the configuration may give the aspect file any name).
  aspect_files = { "aspects", "aspects.txt" },
}

local options = vim.deepcopy(defaults)
local clients = {} -- the directory of a world -> the id of its client

local function is_file(path)
  local stat = vim.loop.fs_stat(path)
  return stat ~= nil and stat.type == "file"
end

local function absolute(path)
  return vim.fn.fnamemodify(path, ":p")
end

local function directory_of(path)
  return vim.fn.fnamemodify(path, ":h")
end

-- The directory of the world that the file at `path` belongs to, or nil outside every world.
function M.world_of(path)
  if path == "" then return nil end
  path = absolute(path)
  if options.config then
    local root = directory_of(options.config)
    if path:sub(1, #root + 1) == root .. "/" then return root end
  end
  local dir = directory_of(path)
  while true do
    if is_file(dir .. "/orvel") then return dir end
    local parent = directory_of(dir)
    if parent == dir then return nil end
    dir = parent
  end
end

local function client_for(root)
  local id = clients[root]
  local client = id and vim.lsp.get_client_by_id(id)
  if client and not client.is_stopped() then return id end
  local init_options = vim.empty_dict()
  if options.config and root == directory_of(options.config) then
    init_options = { config = options.config }
  end
  id = vim.lsp.start_client({
    name = "orvel",
    cmd = options.cmd,
    root_dir = root,
    init_options = init_options,
  })
  clients[root] = id
  return id
end

-- Attaches the buffer to the client of its world, starting the client on the world's first
-- buffer. Returns the client's id, or nil for a buffer outside every world.
function M.attach(bufnr)
  bufnr = (bufnr == nil or bufnr == 0) and vim.api.nvim_get_current_buf() or bufnr
  local root = M.world_of(vim.api.nvim_buf_get_name(bufnr))
  if not root then return nil end
  local id = client_for(root)
  if id then vim.lsp.buf_attach_client(bufnr, id) end
  return id
end

-- The file type of the file at `path`, or nil when it is none of a world's.
function M.filetype_of(path)
  local name = vim.fn.fnamemodify(path, ":t")
  if name == "orvel" then return M.filetypes.config end
  if name:match("%.vrd$") then return M.filetypes.definitions end
  if name:match("%.dlg$") then return M.filetypes.story end
  for _, aspects in ipairs(options.aspect_files) do
    if name == aspects then return M.filetypes.aspects end
  end
  -- Test scripts may be called anything; only .test files inside a world are taken for them.
  if name:match("%.test$") and M.world_of(path) then return M.filetypes.test end
  return nil
end

function M.setup(opts)
  options = vim.tbl_deep_extend("force", vim.deepcopy(defaults), opts or {})
  if type(options.cmd) == "string" then options.cmd = { options.cmd } end
  if options.config then options.config = absolute(options.config) end
  local group = vim.api.nvim_create_augroup("orvel", { clear = true })
  vim.api.nvim_create_autocmd({ "BufNewFile", "BufRead" }, {
    group = group,
    callback = function(event)
      local filetype = M.filetype_of(event.file)
      if filetype then vim.bo[event.buf].filetype = filetype end
    end,
  })
  local filetypes = {}
  for _, filetype in pairs(M.filetypes) do table.insert(filetypes, filetype) end
  vim.api.nvim_create_autocmd("FileType", {
    group = group,
    pattern = filetypes,
    callback = function(event) M.attach(event.buf) end,
  })
end

return M
