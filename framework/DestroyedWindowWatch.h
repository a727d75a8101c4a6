#pragma once

#include <QAbstractNativeEventFilter>

// Under X another client can destroy a window of ours outright (`xdotool windowclose`,
// XDestroyWindow), with no window manager and no close request involved. Qt is told, and carries
// on as if the window were still there: a dialog would go on running, windowless, with nobody
// able to reach it. While this watch lives, a window of ours destroyed that way is closed as the
// window's close command closes it. One watch at a time.
class CDestroyedWindowWatch : public QAbstractNativeEventFilter
{
public:
    CDestroyedWindowWatch();
    ~CDestroyedWindowWatch() override;
    CDestroyedWindowWatch(const CDestroyedWindowWatch&) = delete;
    CDestroyedWindowWatch& operator=(const CDestroyedWindowWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};
