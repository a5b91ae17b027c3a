// The files the workbench writes: where the tester asked, written beside
// their place and put there only once whole (QSaveFile), so that a failed
// save (a full disk, say) leaves the file that was there as it was; for
// itself, kept for its owner alone.
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

// Makes the file or folder at `path` readable and writable by its owner
// alone (a folder also searchable): for what the workbench keeps for
// itself, its settings, its history and their folders. Where the system
// keeps no such bits, nothing changes.
void keepForOwnerOnly(const QString& path);

// Writes the file at `path` with `write`; raises std::runtime_error naming
// the file and the reason when it cannot be written whole.
void saveWhole(const QString& path, const std::function<void(QIODevice& file)>& write);
