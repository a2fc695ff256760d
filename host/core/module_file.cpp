/*
 * Looks up Linkage, then ImportTable, through the platform's symbol(); a failing lookup returns
 * its error before either pointer is stored.
 */
#include "module_file.h"

Status ModuleFile::find_symbols()
{
    auto linkage = TRY(symbol("Linkage"));
    auto imports = TRY(symbol("ImportTable"));
    m_linkage = static_cast<LinkageHead*>(linkage);
    m_import_table = static_cast<ImportEntry*>(imports);
    return done();
}
