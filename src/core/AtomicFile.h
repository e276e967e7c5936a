#pragma once

#include <QByteArrayView>
#include <QString>

// Writes a file the user keeps (the device table, an export) so that it is either the new
// content whole or the old file untouched: the bytes go to a file beside the target, every
// write is checked, the data is flushed to the disk and that is checked too, and only then
// is the new file renamed over the old one. A full disk, a quota or an I/O error fails the
// write, removes what was written beside, and leaves the old file as it was.
namespace AtomicFile {

// False with the reason ("No space left on device", ...) in errorText when the file could
// not be written whole; the target is then unchanged. A target that is a symbolic link has
// its link's target written, as an editor would.
bool Write(const QString& path, QByteArrayView data, QString* errorText = nullptr);

} // namespace AtomicFile
