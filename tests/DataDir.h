// A working directory holding a copy of the game's data folder soubory/,
// which a test may change; the previous working directory comes back after.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class DataDir {
public:
    explicit DataDir(bool withData = true)
    {
        if (!withData)
            return;
        QDir here(dir_.path());
        here.mkdir(QStringLiteral("soubory"));
        const QDir source(QStringLiteral(PELMORA_SOURCE_DIR "/soubory"));
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), here.filePath(QStringLiteral("soubory/") + name));
    }
    ~DataDir() { QDir::setCurrent(previous_); }

    // Makes this the working directory.
    void enter() const { QDir::setCurrent(dir_.path()); }
    QString folder() const { return dir_.path(); }
    QString path(const QString &name) const { return dir_.filePath(QStringLiteral("soubory/") + name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    void remove(const QString &name) const { QFile::remove(path(name)); }

private:
    QTemporaryDir dir_;
    QString previous_ = QDir::currentPath();
};
