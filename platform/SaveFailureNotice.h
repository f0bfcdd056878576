// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace platform {

class Defaults;

/// Tells the user, once per episode, that what they do cannot be saved: from the first failed
/// write of any key of the domain until every failing key has been written again. While it
/// lasts, settings that could not be written are tried again every retryMs (the calculator's
/// saver retries on its own).
class SaveFailureNotice : public QObject
{
    Q_OBJECT
public:
    static inline const QString summary = QStringLiteral("珠格无法保存");
    /// The app keeps its keys and tries again; the widget host's key did not take.
    static inline const QString appBody = QStringLiteral(
        "新的计算暂存在内存中，珠格会继续尝试保存。请腾出磁盘空间或检查文件夹的权限。\n%1");
    /// A setting of the app's, kept in memory and tried again.
    static inline const QString settingsBody = QStringLiteral(
        "更改的设置暂存在内存中，珠格会继续尝试保存。请腾出磁盘空间或检查文件夹的权限。\n%1");
    static inline const QString widgetBody
        = QStringLiteral("这次按键没有保存。请腾出磁盘空间或检查文件夹的权限。\n%1");
    /// Where the widget host's widgets stand, kept in memory and tried again.
    static inline const QString placementsBody = QStringLiteral(
        "小组件的位置暂存在内存中，会继续尝试保存。请腾出磁盘空间或检查文件夹的权限。\n%1");
    /// The app quits with keys that could not be saved: they are lost.
    static inline const QString quitBody = QStringLiteral(
        "珠格退出时仍无法保存，最近的计算没有保存下来。请腾出磁盘空间或检查文件夹的权限。\n%1");
    static constexpr int retryMs = 5000;

    /// show delivers a notice of the failure's reason (the desktop's notifications, see
    /// notify()).
    SaveFailureNotice(Defaults &defaults, std::function<void(const QString &reason)> show,
        QObject *parent = nullptr);
    /// The same, told which key failed first: a document's or a setting's ("settings" for
    /// settings that waited).
    SaveFailureNotice(Defaults &defaults,
        std::function<void(const QString &key, const QString &reason)> show,
        QObject *parent = nullptr);
    ~SaveFailureNotice() override;

    bool isFailing() const { return !m_failing.isEmpty(); }
    /// Why the latest failed write of key did ("settings" for the settings); empty while none
    /// did.
    QString reason(const QString &key) const { return m_reasons.value(key); }

private:
    void failed(const QString &key, const QString &reason);
    void written(const QString &key);
    void scheduleRetry();

    Defaults &m_defaults;
    std::function<void(const QString &, const QString &)> m_show;
    QSet<QString> m_failing;
    QHash<QString, QString> m_reasons;
    Clock::TimerId m_retry = 0;
};

} // namespace platform
