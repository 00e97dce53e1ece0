#pragma once

#include <QString>

// Shows a file in the desktop's file manager: the file manager's ShowItems over the session bus
// (org.freedesktop.FileManager1) where one answers to it, else the folder through xdg-open.
void revealInFileManager(const QString& path);
