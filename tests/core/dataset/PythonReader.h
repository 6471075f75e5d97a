#pragma once

// Exports read back by Python's own modules (csv, sqlite3, zipfile), a reader independent of the writers.
#include "json/Value.h"

#include <QProcess>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace tarnis::test {

// Runs `script` with the arguments and parses what it prints as JSON; nothing when python3 fails.
inline std::optional<Value> runPython(const char* script, const std::vector<std::string>& arguments)
{
    QStringList list {QStringLiteral("-c"), QString::fromUtf8(script)};
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    QProcess python;
    python.start(QStringLiteral("python3"), list);
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return std::nullopt;
    return Value::parse(python.readAllStandardOutput().toStdString());
}

// The first sheet of an XLSX file: one list per row, each cell [type, text] as stored ("s" text, "n" number, "b"
// boolean), null for an empty cell; plus whether any cell holds a formula.
inline constexpr const char* kReadXlsx = R"py(
import json, re, sys, zipfile
import xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
book = ET.fromstring(z.read('xl/workbook.xml'))
sheetName = book.find('m:sheets/m:sheet', ns).get('name')
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
def col(ref):
    n = 0
    for ch in re.match('[A-Z]+', ref).group(0):
        n = n * 26 + ord(ch) - 64
    return n - 1
rows, formulas = [], False
for row in sheet.iter('{%s}row' % ns['m']):
    cells = []
    for c in row.findall('m:c', ns):
        i = col(c.get('r'))
        while len(cells) < i:
            cells.append(None)
        t = c.get('t', 'n')
        if c.find('m:f', ns) is not None:
            formulas = True
        if t == 's':
            cells.append(['s', shared[int(c.find('m:v', ns).text)]])
        elif t == 'inlineStr':
            cells.append(['s', ''.join(x.text or '' for x in c.iter('{%s}t' % ns['m']))])
        elif t == 'str':
            cells.append(['s', c.find('m:v', ns).text or ''])
        else:
            v = c.find('m:v', ns)
            cells.append([t, v.text if v is not None else ''])
    rows.append(cells)
print(json.dumps({'sheet': sheetName, 'rows': rows, 'formulas': formulas}))
)py";

} // namespace tarnis::test
