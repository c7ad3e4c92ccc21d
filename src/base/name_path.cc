#include "base/name_path.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/varint.h"

namespace base {

std::string join_name_path(const NamePath& path, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += separator;
    out += path[i];
  }
  return out;
}

}  // namespace base

namespace base {

void append_name_part(std::string& packed, std::string_view part) { append_counted(packed, part); }

std::string pack_name_path(const NamePath& path) {
  std::string packed;
  for (const std::string& part : path) append_name_part(packed, part);
  return packed;
}

NamePath unpack_name_path(std::string_view packed) {
  NamePath path;
  for (std::size_t pos = 0; pos < packed.size();) path.emplace_back(read_counted(packed, pos));
  return path;
}

std::string_view last_name_part(std::string_view packed) {
  std::string_view last;
  for (std::size_t pos = 0; pos < packed.size();) last = read_counted(packed, pos);
  return last;
}

}  // namespace base

namespace base {

NameTree::NameTree() { nodes_.push_back(Node{0, 0, kEmpty, 0}); }

std::uint64_t NameTree::key_hash(Id parent, std::string_view part) {
  return combine_hash(parent, hash_bytes(part));
}

std::optional<NameTree::Id> NameTree::find_child(Id parent, std::string_view part) const {
  auto found = index_.find(key_hash(parent, part), [&](std::uint64_t id) {
    const Node& node = nodes_[id];
    return node.parent == parent && part_of(node) == part;
  });
  if (!found) return std::nullopt;
  return static_cast<Id>(*found);
}

NameTree::Id NameTree::child(Id parent, std::string_view part) {
  const std::uint64_t hash = key_hash(parent, part);
  auto found = index_.find(hash, [&](std::uint64_t id) {
    const Node& node = nodes_[id];
    return node.parent == parent && part_of(node) == part;
  });
  if (found) return static_cast<Id>(*found);
  // Every node comes from a line or an entry that was read: memory ends long before four billion
  // of them (the top ids are kept free for NameTreeLookup's marks).
  if (nodes_.size() >= std::numeric_limits<Id>::max() - 2) std::abort();
  const Id id = static_cast<Id>(nodes_.size());
  const std::uint64_t stored = part.empty() ? 0 : parts_.append(part);
  nodes_.push_back(Node{stored, part.size(), parent, nodes_.at(parent).depth + 1});
  index_.insert(hash, id);
  return id;
}

NameTree::Id NameTree::add_path(const NamePath& path) {
  Id id = kEmpty;
  for (const std::string& part : path) id = child(id, part);
  return id;
}

std::optional<NameTree::Id> NameTree::find_path(const NamePath& path) const {
  Id id = kEmpty;
  for (const std::string& part : path) {
    auto found = find_child(id, part);
    if (!found) return std::nullopt;
    id = *found;
  }
  return id;
}

std::vector<std::uint64_t> NameTree::packed_ranks() const {
  // A packed path is its parts, each after its length as a varint, so the order is that of a walk
  // from the empty path that takes a path before the paths below it, and the children of a node
  // in the order of their packed parts. Varints are prefix-free: two lengths of different codes
  // are ordered by their codes alone, and only equal codes leave it to the bytes.
  std::vector<std::vector<Id>> children(nodes_.size());
  for (Id id = 1; id < nodes_.size(); ++id) children[nodes_[id].parent].push_back(id);
  std::string code_a, code_b;
  const auto before = [&](Id a, Id b) {
    code_a.clear();
    code_b.clear();
    append_varint(code_a, nodes_[a].part_size);
    append_varint(code_b, nodes_[b].part_size);
    if (code_a != code_b) return code_a < code_b;
    return last_part(a) < last_part(b);
  };
  for (std::vector<Id>& list : children) std::sort(list.begin(), list.end(), before);
  std::vector<std::uint64_t> ranks(nodes_.size());
  std::uint64_t next = 0;
  std::vector<Id> pending{kEmpty};
  while (!pending.empty()) {
    const Id id = pending.back();
    pending.pop_back();
    ranks[id] = next++;
    pending.insert(pending.end(), children[id].rbegin(), children[id].rend());
  }
  return ranks;
}

NamePath NameTree::path(Id id) const {
  NamePath out(depth(id));
  for (std::size_t at = out.size(); at > 0; --at) {
    out[at - 1] = std::string(last_part(id));
    id = parent(id);
  }
  return out;
}

std::optional<NameTree::Id> NameTreeLookup::find(NameTree::Id id) {
  if (found_.size() < from_.size()) found_.resize(from_.size(), kUnknown);
  found_[NameTree::kEmpty] = NameTree::kEmpty;
  // The nodes from `id` up to the first one already looked up, then looked up downwards.
  pending_.clear();
  for (NameTree::Id at = id; found_[at] == kUnknown; at = from_.parent(at)) pending_.push_back(at);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    const NameTree::Id parent = found_[from_.parent(*it)];
    if (parent == kMissing) {
      found_[*it] = kMissing;
      continue;
    }
    auto child = to_.find_child(parent, from_.last_part(*it));
    found_[*it] = child ? *child : kMissing;
  }
  if (found_[id] == kMissing) return std::nullopt;
  return found_[id];
}

NameTree::Id NameTreeCopy::copy(NameTree::Id id) {
  if (copied_.size() < from_->size()) copied_.resize(from_->size(), kUnknown);
  copied_[NameTree::kEmpty] = NameTree::kEmpty;
  pending_.clear();
  for (NameTree::Id at = id; copied_[at] == kUnknown; at = from_->parent(at)) {
    pending_.push_back(at);
  }
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    copied_[*it] = to_.child(copied_[from_->parent(*it)], from_->last_part(*it));
  }
  return copied_[id];
}

}  // namespace base
