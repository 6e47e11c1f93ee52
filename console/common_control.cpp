/*
 * Sets state and flags together; SVC_UNAVAILABLE leaves all three flags false.
 */
#include "common_control.h"

void CCommonControl::SetState(int nState) {
  m_nState = nState;
  m_bCanStart = nState == SVC_NOT_RUNNING;
  m_bCanStop = nState == SVC_RUNNING;
  m_bCanRestart = nState == SVC_RUNNING;
}
