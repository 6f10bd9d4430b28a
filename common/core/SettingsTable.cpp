/*
 * Finds rows by a case-sensitive search in declaration order, through pointers to definitions that
 * must outlive the table.
 */
#include "SettingsTable.h"

SettingsTable::SettingsTable(const char* program, std::initializer_list<const SettingDefinition*> rows)
    : m_program(QString::fromLatin1(program)), m_rows(rows)
{
}

const SettingDefinition* SettingsTable::find(const QString& key) const
{
    for (const SettingDefinition* row : m_rows) {
        if (key == QLatin1String(row->key))
            return row;
    }
    return nullptr;
}
