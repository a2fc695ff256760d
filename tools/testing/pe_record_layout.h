// The records a Windows module hands the host, read from its file by the 32-bit layout
// the framework pins (record_layout32.h), without running it: a record that packs
// differently on Windows shows as addresses the loader relocates where the layout has
// none, or none where it has one.
#pragma once

#include <string>
#include <vector>

#include "pe_image.h"

// Walks every record the host reads: Linkage and its gauge table, ImportTable, each
// gauge header (by its version), its mouse list, its element chain (each element by its
// kind) with successor lists, failure lists and needle tables. Each record must lie
// whole in the file's stored data, and the words the loader relocates inside it must be
// exactly its address fields that are not null.
struct RecordLayoutCheck {
    std::vector<std::string> faults;  // one a fault, naming the record and the field
    std::vector<std::string> records; // each record checked, by name and layout
};
RecordLayoutCheck check_record_layout(const PeImage& image);
