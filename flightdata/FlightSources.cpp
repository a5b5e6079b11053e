// The FSUIPC link and the data server's client as the instrument uses them. A simulator
// that goes away is noticed by the exchange that fails (its window is gone, or ten sends went
// unanswered): the link is closed there, so the frames no longer wait on a dead window, and
// opened again as soon as a simulator answers, which a pilot restarting the simulator expects.
#include "flightdata/FlightSources.h"

#include "base/Configuration.h"
#include "flightdata/FPCuser.h"
#include "net/KvTcpIpcUdp.h"
#include "net/ValueRequest.h"

namespace {

bool LinkOpen = false;
RetryPace LinkRetry(LinkReopenInterval);

// The failures that say the simulator is gone or dead, not merely unhappy with a request.
bool SimulatorLost(IpcResult code) {
    return code == IPC_ERR_TIMEOUT || code == IPC_ERR_SENDMSG;
}

}  // namespace

bool OpenSimulatorLink() {
    IpcResult code = IPC_OK;
    bool opened = IpcOpen(0, code);
    LinkOpen = opened || code == IPC_ERR_OPEN;
    if (!LinkOpen) LinkRetry.Tried(RetryPace::Clock::now());
    return opened;
}

void CloseSimulatorLink() {
    IpcClose();
    LinkOpen = false;
}

bool SimulatorLinkOpen() {
    return LinkOpen;
}

RawFlightValues SampleFsuipcValues() {
    RawFlightValues raw{};
    if (!LinkOpen) {
        if (!LinkRetry.Due(RetryPace::Clock::now())) return raw;
        OpenSimulatorLink();
        if (!LinkOpen) return raw;
    }
    IpcResult code = IPC_OK;
    for (const SimulatorValue& value : SimulatorValues) IpcQueueRead(value.offset, value.size, FieldAddress(raw, value), code);
    if (!IpcProcess(code) && SimulatorLost(code)) {
        CloseSimulatorLink();
        LinkRetry.Tried(RetryPace::Clock::now());
    }
    return raw;
}

bool ConnectDataServer() {
    ReleaseDataServer();
    TcpClient = new TKvTcpBlockClient();
    TcpClient->SetServerPort(ServerPort);
    TcpClient->SetServerAddress(ServerAddress);
    TcpClient->Connect();
    return TcpClient->Connected();
}

bool DataServerDown() {
    return TcpClient && !TcpClient->Connected();
}

bool ReconnectDataServer() {
    if (!TcpClient) return false;
    TcpClient->SetServerPort(ServerPort);
    TcpClient->SetServerAddress(ServerAddress);
    return TcpClient->Connect();
}

void ReleaseDataServer() {
    delete TcpClient;
    TcpClient = nullptr;
}
