/*
 * Keeps registry keys as a tree of Nodes under two roots. walk resolves backslash-separated paths
 * through it, ignoring ASCII case, and creates missing nodes only for the declaring helpers and
 * createOrOpen. open and openSubkey hand out Key objects that refer to a node and carry read and
 * write flags derived from the requested access. Each Key method checks those flags and the node's
 * failure flags before touching values or subkeys. Subkeys are held through unique_ptr, so a
 * node's address stays fixed as siblings are added. Key references, and references returned by
 * key(), therefore stay valid for as long as the FakeRegistry lives.
 */
#pragma once
// An in-memory registry for tests: keys and values a test declares, names matched ignoring ASCII
// case as Windows does. It also honours the access a key was opened with (a key opened only to
// set values cannot be read, a key opened for reading cannot be written), so that code asking
// for too little access fails here as it would on Windows.

#include "system/registry.h"
#include "text/ascii.h"

#include <algorithm>
#include <utility>

namespace playtally {

class FakeRegistry final : public Registry {
public:
    // One registry key. Its name keeps the spelling it was first declared with, and lookups
    // compare it ignoring ASCII case.
    struct Node {
        std::string name;
        std::vector<std::unique_ptr<Node>> subkeys; // in creation order, as enumeration gives them
        std::vector<NamedRegistryValue> values;
        // Checked by open, createOrOpen and openSubkey. Each of them then returns nullptr, even
        // though the node exists.
        bool refused = false;          // opening it fails, as with a denied access
        // Only that index fails. Indices after it still enumerate, so a caller can skip past it.
        bool unreadableName = false;   // its parent's enumeration fails at its index
        bool deletedWhileOpen = false; // its values are gone; listing its subkeys fails at every
                                       // index, for ever
    };

    // Declaring keys and values (parents are created as needed).
    Node& key(RegistryRoot root, std::string_view path) {
        // Returns the node itself, so a test can set refused, unreadableName or deletedWhileOpen
        // on it after declaring it.
        return *walk(rootNode(root), path, true);
    }
    void setValue(RegistryRoot root, std::string_view path, std::string_view name,
                  RegistryValue value) {
        // Goes through putValue, so a value of the same name in any case is replaced rather than
        // added twice.
        putValue(key(root, path), name, std::move(value));
    }
    void setString(RegistryRoot root, std::string_view path, std::string_view name,
                   std::string_view text, std::uint32_t type = registry_type::string) {
        // The type defaults to a plain string. Passing registry_type::expandString stores the same
        // encoded text under that type instead.
        setValue(root, path, name, RegistryValue{type, registryStringData(text)});
    }
    void setDword(RegistryRoot root, std::string_view path, std::string_view name,
                  std::uint32_t number) {
        std::vector<std::uint8_t> data;
        // Stores the number as four bytes, lowest first. For example, 77 is stored as 0x4D, 0, 0,
        // 0.
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(static_cast<std::uint8_t>(number >> shift));
        setValue(root, path, name, RegistryValue{registry_type::dword, std::move(data)});
    }

    // Inspecting what the code under test left behind.
    bool hasKey(RegistryRoot root, std::string_view path) {
        // Never creates anything, unlike key().
        return walk(rootNode(root), path, false) != nullptr;
    }
    std::optional<RegistryValue> value(RegistryRoot root, std::string_view path,
                                       std::string_view name) {
        Node* node = walk(rootNode(root), path, false);
        if (node == nullptr)
            return std::nullopt;
        const auto it = findValue(*node, name);
        if (it == node->values.end())
            return std::nullopt;
        return it->value;
    }

    // Read access gives a key that can only read, and setValue access gives one that can only
    // write. Any other access value gives a key on which every read returns nothing and every
    // write fails.
    std::unique_ptr<RegistryKey> open(RegistryRoot root, std::string_view path,
                                      RegistryAccess access) override {
        Node* node = walk(rootNode(root), path, false);
        if (node == nullptr || node->refused)
            return nullptr;
        return std::make_unique<Key>(*node, access == RegistryAccess::read,
                                     access == RegistryAccess::setValue);
    }

    // Always creates the whole path, then grants both read and write. A refused node still fails
    // here.
    std::unique_ptr<RegistryKey> createOrOpen(RegistryRoot root, std::string_view path) override {
        Node* node = walk(rootNode(root), path, true);
        if (node->refused)
            return nullptr;
        return std::make_unique<Key>(*node, true, true);
    }

private:
    class Key final : public RegistryKey {
    public:
        Key(Node& node, bool canRead, bool canWrite)
            : node_(node), canRead_(canRead), canWrite_(canWrite) {}

        std::optional<RegistryValue> readValue(std::string_view name) override {
            if (!canRead_)
                return std::nullopt;
            const auto it = findValue(node_, name);
            if (it == node_.values.end())
                return std::nullopt;
            return it->value;
        }
        // A node with deletedWhileOpen fails at every index and never reports noMoreItems. Code
        // enumerating it has to stop on its own.
        SubkeyEntry subkeyAt(std::uint32_t index) override {
            if (!canRead_ || node_.deletedWhileOpen)
                return {SubkeyEntry::Status::failed, {}};
            if (index >= node_.subkeys.size())
                return {SubkeyEntry::Status::noMoreItems, {}};
            const Node& child = *node_.subkeys[index];
            if (child.unreadableName)
                return {SubkeyEntry::Status::failed, {}};
            return {SubkeyEntry::Status::found, child.name};
        }
        std::vector<NamedRegistryValue> values() override {
            if (!canRead_ || node_.deletedWhileOpen)
                return {};
            return node_.values;
        }
        // The name may hold several backslash-separated parts, since walk splits it. A missing
        // child is never created here.
        std::unique_ptr<RegistryKey> openSubkey(std::string_view name,
                                                RegistryAccess access) override {
            Node* child = walk(node_, name, false);
            if (child == nullptr || child->refused)
                return nullptr;
            return std::make_unique<Key>(*child, access == RegistryAccess::read,
                                         access == RegistryAccess::setValue);
        }
        // Always stores the plain string type, whatever type the value had before.
        bool setString(std::string_view name, std::string_view text) override {
            if (!canWrite_)
                return false;
            putValue(node_, name, RegistryValue{registry_type::string, registryStringData(text)});
            return true;
        }
        // Returns false both without write access and when no value of that name, in any case,
        // exists.
        bool deleteValue(std::string_view name) override {
            if (!canWrite_)
                return false;
            const auto it = findValue(node_, name);
            if (it == node_.values.end())
                return false;
            node_.values.erase(it);
            return true;
        }

    private:
        // A reference into the tree. The Key must not outlive the FakeRegistry that owns the node.
        Node& node_;
        bool canRead_;
        bool canWrite_;
    };

    // Folds only ASCII letters. Non-ASCII letters must match exactly.
    static bool sameName(std::string_view a, std::string_view b) {
        return equalsIgnoringAsciiCase(a, b);
    }
    static std::vector<NamedRegistryValue>::iterator findValue(Node& node, std::string_view name) {
        return std::ranges::find_if(
            node.values, [&](const NamedRegistryValue& v) { return sameName(v.name, name); });
    }
    // Replaces the value in place and keeps its position and original name. Only a new name is
    // appended, in the spelling given.
    static void putValue(Node& node, std::string_view name, RegistryValue value) {
        const auto it = findValue(node, name);
        if (it != node.values.end()) {
            it->value = std::move(value);
            return;
        }
        node.values.push_back({std::string(name), std::move(value)});
    }
    // The node at `path` below `from` ("\" between components), created when `create` is set.
    static Node* walk(Node& from, std::string_view path, bool create) {
        Node* node = &from;
        while (!path.empty()) {
            const std::size_t cut = path.find('\\');
            const std::string_view part = path.substr(0, cut);
            path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
            // Empty parts are skipped. Leading, trailing and doubled backslashes are therefore
            // ignored, and an empty path resolves to `from` itself.
            if (part.empty())
                continue;
            const auto it = std::ranges::find_if(
                node->subkeys, [&](const auto& child) { return sameName(child->name, part); });
            if (it != node->subkeys.end()) {
                node = it->get();
                continue;
            }
            if (!create)
                return nullptr;
            // Appending keeps subkeys in creation order, which is the order subkeyAt enumerates
            // them in.
            node->subkeys.push_back(std::make_unique<Node>());
            node->subkeys.back()->name = std::string(part);
            node = node->subkeys.back().get();
        }
        return node;
    }
    // Any root other than currentUser maps to the local-machine tree.
    Node& rootNode(RegistryRoot root) {
        return root == RegistryRoot::currentUser ? currentUser_ : localMachine_;
    }

    Node currentUser_;
    Node localMachine_;
};

} // namespace playtally
