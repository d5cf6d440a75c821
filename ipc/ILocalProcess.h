// ILocalProcess: one local process by its executable's directory and file name and its record.
#pragma once

#include <cstdint>

#include "platform/CString.h"
#include "platform/Process.h"
#include "platform/Status.h"

// Describes nothing, a process it launched, or the calling process (AttachToSelf). Carries no
// lock: used on one thread.
class ILocalProcess {
 public:
  ILocalProcess() = default;
  // Leaves the process running; only the handle of a launched process is released.
  virtual ~ILocalProcess() = default;
  ILocalProcess(const ILocalProcess&) = delete;
  ILocalProcess& operator=(const ILocalProcess&) = delete;

  // Launches directory/file name with no arguments. 1 when a process is held (nothing is
  // launched); fold(last error) on failure (ERROR_FILE_NOT_FOUND folded for a missing executable).
  [[nodiscard]] virtual HRESULT Start();
  // 1 when not running. The calling process ends with exit code 1; a launched one is killed and
  // the record reset either way: 0, or fold(last error) of the failed kill.
  virtual HRESULT Terminate();
  // The process wait, WaitForExit; a derived class may give the name another meaning (the service
  // object's Wait is the decoder's).
  virtual HRESULT Wait(DWORD milliseconds);
  virtual const char* GetFileName();
  // Ignored while a process is held. Splits at the last path separator, which is overwritten
  // with a NUL in the caller's string: the directory gets the part before it, the file name the
  // part after. Without a separator only the file name is set.
  virtual void SetPath(char* path);
  // The file name, a point and the process id as a signed decimal ("%s.%d").
  virtual CString GetInstanceName();
  virtual const char* GetDirectory();
  virtual void SetDirectory(const char* directory);
  virtual uint32_t GetProcessId();
  virtual uint32_t GetThreadId();
  virtual bool HasProcess();
  // HasProcess() and WaitForExit(0) gives E_ABORT: the process wait whatever Wait does in a
  // derived class, so that asking about the process never consumes a decoder's signal.
  virtual bool IsRunning();
  // The record holds the calling process's pseudo-handle.
  virtual bool IsCurrentProcess();
  // Empties both names and the record; returns 0. The process itself is left as it is.
  virtual HRESULT Reset();
  // Describes the calling process: its executable's path (only when no process is held yet)
  // and its pseudo-handle and ids.
  virtual void AttachToSelf();

  // Waits for the process itself: 1 without a process; E_ABORT at once for the calling process;
  // 0 once a launched process has ended, E_ABORT on time-out, fold(last error) when the wait fails.
  [[nodiscard]] HRESULT WaitForExit(DWORD milliseconds);

  // Exit code of a launched process that has ended (STILL_ACTIVE while it runs).
  // E_HANDLE for the calling process or when none is held.
  [[nodiscard]] HRESULT GetExitCode(uint32_t* exitCode);

 private:
  CString m_directory;
  CString m_fileName;
  // The process record. The handle of a launched process is owned and released with the
  // record; the pseudo-handle of the calling process is never closed.
  platform::UniqueProcess m_process;
  uint32_t m_processId = 0;
  uint32_t m_threadId = 0;
};
