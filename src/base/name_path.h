// Name paths: the ordered names (outermost first) that name an event or a dialog, made of the
// stems of the directories and the file below the given path, then the open headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_arena.h"
#include "base/hash.h"
#include "base/hash_slots.h"

namespace base {

using NamePath = std::vector<std::string>;

// The parts joined by `separator`, for messages ("rooms/hall/Door").
std::string join_name_path(const NamePath& path, std::string_view separator = "/");

struct NamePathHash {
  std::size_t operator()(const NamePath& path) const noexcept {
    std::uint64_t seed = path.size();
    for (const std::string& part : path) seed = combine_hash(seed, hash_bytes(part));
    return seed;
  }
};

}  // namespace base

namespace base {

// A name path packed into one string: each part as its byte length (7 bits a byte, low bits
// first, the high bit set on every byte but the last) followed by its bytes. Two name paths are
// equal exactly when their packed forms are, so the packed form serves as a compact key.
void append_name_part(std::string& packed, std::string_view part);
std::string pack_name_path(const NamePath& path);
// The parts of a packed name path. Requires: `packed` came from the functions above.
NamePath unpack_name_path(std::string_view packed);
// The last part of a packed name path; empty when it has no parts.
std::string_view last_name_part(std::string_view packed);

}  // namespace base

namespace base {

// Name paths that share their prefixes: every path is a node holding its last part and the node
// of the path without it, and a node is made once for each distinct path. So a chain of headers is
// stored once however many events or dialogs stand under it, and two paths of one tree are equal
// exactly when their nodes are. Nodes are only added, never removed.
class NameTree {
 public:
  using Id = std::uint32_t;
  static constexpr Id kEmpty = 0;  // the empty path, always present

  NameTree();

  // The node of `parent` followed by `part`, made when it is new.
  Id child(Id parent, std::string_view part);
  // The same without making it.
  std::optional<Id> find_child(Id parent, std::string_view part) const;
  // The node of the whole path, made as needed, or found.
  Id add_path(const NamePath& path);
  std::optional<Id> find_path(const NamePath& path) const;

  Id parent(Id id) const { return nodes_.at(id).parent; }
  // The last part of the path; empty for the empty path.
  std::string_view last_part(Id id) const { return part_of(nodes_.at(id)); }
  std::size_t depth(Id id) const { return nodes_.at(id).depth; }
  // The path as a list of its parts (a copy of each).
  NamePath path(Id id) const;
  // The number of nodes, the empty path included; ids run from 0 to size() - 1.
  std::size_t size() const { return nodes_.size(); }
  // Per node, its rank in the order of the packed forms (pack_name_path) of the paths, found
  // without packing any path: paths that share a long prefix cost it once.
  std::vector<std::uint64_t> packed_ranks() const;

 private:
  struct Node {
    std::uint64_t part;  // in parts_
    std::size_t part_size;
    Id parent;
    std::uint32_t depth;
  };
  static std::uint64_t key_hash(Id parent, std::string_view part);
  // An empty part takes no room in parts_, so a tree of short paths, or of none, allocates no
  // chunk of it.
  std::string_view part_of(const Node& node) const {
    return node.part_size == 0 ? std::string_view() : parts_.view(node.part, node.part_size);
  }

  ByteArena parts_;
  std::vector<Node> nodes_;
  HashSlots index_;  // (parent, part) -> node
};

// Finds the nodes of one tree in another, looking each node up once: the paths of many events
// that share a long prefix cost that prefix once, not once per path.
class NameTreeLookup {
 public:
  NameTreeLookup(const NameTree& from, const NameTree& to) : from_(from), to_(to) {}
  // The node of `to` whose path equals that of `id` in `from`, if there is one.
  std::optional<NameTree::Id> find(NameTree::Id id);

 private:
  static constexpr NameTree::Id kUnknown = ~NameTree::Id{0};
  static constexpr NameTree::Id kMissing = kUnknown - 1;

  const NameTree& from_;
  const NameTree& to_;
  std::vector<NameTree::Id> found_;    // by node of `from`: the node of `to`, kMissing or kUnknown
  std::vector<NameTree::Id> pending_;  // reused by every find
};

// Copies paths of one tree into another, making each node of the other once.
class NameTreeCopy {
 public:
  NameTreeCopy(const NameTree& from, NameTree& to) : from_(&from), to_(to) {}
  // The node of `to` with the path of `id` in `from`, made as needed.
  NameTree::Id copy(NameTree::Id id);
  // Whether this copies from `tree`.
  bool copies_from(const NameTree& tree) const { return from_ == &tree; }

 private:
  static constexpr NameTree::Id kUnknown = ~NameTree::Id{0};

  const NameTree* from_;
  NameTree& to_;
  std::vector<NameTree::Id> copied_;   // by node of `from`: the node of `to`, or kUnknown
  std::vector<NameTree::Id> pending_;  // reused by every copy
};

}  // namespace base
