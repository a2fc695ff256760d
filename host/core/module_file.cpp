#include "module_file.h"

Status ModuleFile::find_symbols()
{
    auto linkage = symbol("Linkage");
    if (!linkage)
        return linkage.error();
    auto imports = symbol("ImportTable");
    if (!imports)
        return imports.error();
    m_linkage = static_cast<LinkageHead*>(*linkage);
    m_import_table = static_cast<ImportEntry*>(*imports);
    return done();
}
