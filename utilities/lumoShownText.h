#ifndef LUMO_SHOWN_TEXT_H
#define LUMO_SHOWN_TEXT_H

#include <QString>

// A text from a file or the file system (a file name, a DICOM value) as it
// is shown to the user: control characters (C0, DEL, C1), bidirectional
// embeddings, overrides, isolates and marks, and line and paragraph
// separators are written out ("\n", "\r", "\t", "\u202E"), so that the text
// reads on one line, in its own order.
QString lumoShownText(const QString& text);

#endif // LUMO_SHOWN_TEXT_H
