#pragma once
// "OEM.ID" marks a distributor's copy of the program. It lies in the program
// folder and is only ever read:
//
//   line 1  the OEM number (leading white space skipped, read like atoi; 0 means 1)
//   line 2  caption of the right link button   } optional pair
//   line 3  address of the right link button   }
//   line 4  caption of the left link button    } optional pair
//   line 5  address of the left link button    }
//
// Example (hex of the first bytes): "37\r\nPartner\r\nhttp://p.example/\r\n"
//   33 37 0d 0a 50 61 72 74 6e 65 72 0d 0a ...   -> number 37, right = (Partner, http://p.example/)
//
// Lines 2 to 5 are taken as they stand (no trimming), without their line ends.
// When a caption line is present but the file ends before its address line, the
// pair is still applied, with an empty address.
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vantrel {

struct OemLinkButton {
    QString caption;
    QString link;
};

struct OemFileContents {
    int number = 1;                       // never 0
    std::optional<OemLinkButton> right;   // lines 2 and 3
    std::optional<OemLinkButton> left;    // lines 4 and 5
};

// Only the head of the file is read: the five lines are short, and a huge or
// wrong file must not be loaded into memory whole.
inline constexpr qsizetype kOemFileMaxBytes = 64 * 1024;

// Parses the bytes of an OEM file (at most kOemFileMaxBytes are looked at).
OemFileContents ParseOemFile(QByteArrayView bytes);

// Reads the file at path. A missing or unreadable file gives number 1 and no
// buttons.
OemFileContents ReadOemFile(const QString& path);

// ProgramFolder() + "/OEM.ID".
QString OemFilePath();

}  // namespace vantrel
