// What each kind's file offers the entry points every kind shares
// (hashtable.cpp). Only the hash table's own files include it.
#pragma once

#include "runtime/hashtable_core.h"

namespace zot::hashtable {

ZOT_INLINE bool holds_entries(i32 kind) { return kind == kNodeKeyed || kind == kOwnership; }

// ---- hash! (hashtable_hash.cpp)

// Gives a new table its position->bucket array (room for asked positions)
// and its empty chain list.
void hash_attach(Node t, u32 asked);
// Indexes the cell at position; rebuilt becomes true when the whole table was
// rebuilt instead (the cell indexed too).
Cell* hash_put(Node t, u32 position, bool* rebuilt);
// find_key for hash!.
Cell* hash_find(Node t, const Cell* key, i32 start, i32 skip, i32 op, bool last, bool reverse);
// The first position a live bucket holds, or -1.
i32 hash_first_position(const Table* r, u32 bucket);
// Removes one position; true when its bucket became deleted.
bool hash_delete_position(Node t, u32 position);
// The copy `to` gets its own position->bucket array and chains.
void hash_copy_parts(Node from, Node to);
// No position indexed and no chain.
void hash_clear_parts(Node t);
// The position->bucket array, the chain list and every chain.
void hash_mark_parts(Node t, const MarkFns& fns);

// ---- tables whose buckets hold block positions: map! and word tables (hashtable_map.cpp)

// Indexes the cell at position unless a strictly equal key is there.
Cell* position_put(Node t, u32 position);
// find_key for map! and word tables.
Cell* position_find(Node t, const Cell* key, i32 op);
// put_all for map!: a key met again takes the later value and its pair leaves the block.
void map_put_all(Node t, u32 start, u32 step);
// Voids the value of the key at position.
void map_delete(Node t, u32 position);

// ---- node-keyed and ownership entries (hashtable_entries.cpp)

// Sets a new table up for entries of value_count value cells.
void entries_setup(Table* r, int value_count);
// The series every live entry's key names (cells: deeply).
void entries_mark_keys(Node t, const MarkFns& fns);
// Appends the dump line of the entry in a used bucket (without its newline).
void entries_dump_bucket(const Table* r, u32 bucket, std::string& to);

}  // namespace zot::hashtable
