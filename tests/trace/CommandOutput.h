#pragma once
// Runs a shell command and takes what it writes on its standard output (at
// most 1 MB) and its exit status (-1 when it did not exit normally).
#include <QByteArray>
#include <QString>

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct Output {
    int status = -1;
    QString text;
};

inline Output Capture(const std::string& command)
{
    Output out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    QByteArray bytes;
    while (bytes.size() < (1 << 20) && std::fgets(buffer, sizeof buffer, p))
        bytes += buffer;
    const int rc = pclose(p);
    out.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    out.text = QString::fromUtf8(bytes);
    return out;
}
