// A file the workbench writes where the tester asked: written beside its
// place and put there only once it is whole (QSaveFile), so that a failed
// save (a full disk, say) leaves the file that was there as it was.
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

// Writes the file at `path` with `write`; raises std::runtime_error naming
// the file and the reason when it cannot be written whole.
void saveWhole(const QString& path, const std::function<void(QIODevice& file)>& write);
