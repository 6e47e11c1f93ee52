#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>

// One row of a window's message map: which message (and, for commands and
// notifications, which id and notification code) goes to which handler of
// the window class T. Rows are tried in order; the first match handles it.
template <class T>
struct MessageMapEntry {
  enum class Kind { Message, Command, Notify };
  // A message handler returns false to let the message go on to the
  // window's default processing.
  using MessageHandler = bool (T::*)(WPARAM wParam, LPARAM lParam, LRESULT& result);
  using CommandHandler = void (T::*)();
  using NotifyHandler = void (T::*)(NMHDR* pHeader, LRESULT* pResult);

  Kind kind;
  UINT message;  // the window message (WM_COMMAND, WM_NOTIFY for the others)
  UINT code;     // notification code, for Notify
  UINT id;       // command or control id, for Command and Notify
  MessageHandler onMessage;
  CommandHandler onCommand;
  NotifyHandler onNotify;
};

template <class T>
constexpr MessageMapEntry<T> MapMessage(UINT message,
                                        typename MessageMapEntry<T>::MessageHandler handler) {
  return {MessageMapEntry<T>::Kind::Message, message, 0, 0, handler, nullptr, nullptr};
}

template <class T>
constexpr MessageMapEntry<T> MapCommand(UINT id,
                                        typename MessageMapEntry<T>::CommandHandler handler) {
  return {MessageMapEntry<T>::Kind::Command, WM_COMMAND, 0, id, nullptr, handler, nullptr};
}

template <class T>
constexpr MessageMapEntry<T> MapNotify(UINT code, UINT id,
                                       typename MessageMapEntry<T>::NotifyHandler handler) {
  return {MessageMapEntry<T>::Kind::Notify, WM_NOTIFY, code, id, nullptr, nullptr, handler};
}

// Whether a map row is meant for this message.
template <class T>
bool MatchesEntry(const MessageMapEntry<T>& entry, UINT message, WPARAM wParam, LPARAM lParam) {
  using Kind = typename MessageMapEntry<T>::Kind;
  if (entry.message != message) return false;
  switch (entry.kind) {
    case Kind::Message: return true;
    case Kind::Command:
      // Buttons send BN_CLICKED (0), menus 0 and accelerators 1.
      return LOWORD(wParam) == entry.id && HIWORD(wParam) <= 1;
    case Kind::Notify: {
      const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
      return pHeader != nullptr && pHeader->idFrom == entry.id && pHeader->code == entry.code;
    }
  }
  return false;
}

// Hands the message to the first matching row's handler. True when a
// handler took it; result is then the message's result.
template <class T, std::size_t N>
bool RouteThroughMap(T& target, const MessageMapEntry<T> (&map)[N], UINT message, WPARAM wParam,
                     LPARAM lParam, LRESULT& result) {
  using Kind = typename MessageMapEntry<T>::Kind;
  for (const auto& entry : map) {
    if (!MatchesEntry(entry, message, wParam, lParam)) continue;
    switch (entry.kind) {
      case Kind::Message: return (target.*entry.onMessage)(wParam, lParam, result);
      case Kind::Command:
        (target.*entry.onCommand)();
        result = 0;
        return true;
      case Kind::Notify:
        (target.*entry.onNotify)(reinterpret_cast<NMHDR*>(lParam), &result);
        return true;
    }
  }
  return false;
}
