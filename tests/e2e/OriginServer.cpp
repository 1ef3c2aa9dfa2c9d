/*
 * Runs a local HTTP or HTTPS origin for tests as a python3 child executing http_origin.py. In TLS
 * mode it first makes a throwaway self-signed certificate with openssl in a fresh temporary
 * directory. The constructor learns the port from the child's "PORT n" output, and the destructor
 * terminates the child and removes the directory.
 */
#include "OriginServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

OriginServer::OriginServer(bool bTls) : m_bTls(bTls)
{
    char szTemplate[] = "/tmp/origin-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory.
    m_Directory = mkdtemp(szTemplate);
    std::string strCert = (m_Directory / "cert.pem").string();
    std::string strKey = (m_Directory / "key.pem").string();
    if (bTls)
    {
        std::string strCommand = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                 "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                 strKey + " -out " + strCert + " >/dev/null 2>&1";
        // If openssl fails, no child is started and no port is read.
        if (system(strCommand.c_str()) != 0)
            return;
    }
    int output[2];
    if (pipe(output) != 0)
        return;
    m_Pid = fork();
    if (m_Pid == 0)
    {
        // The child's stdout becomes the pipe, so the parent can read the port it announces.
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        std::string strScript = std::string(TEST_DATA_DIR) + "/http_origin.py";
        std::vector<const char*> argv = {"python3", strScript.c_str()};
        if (bTls)
            argv.insert(argv.end(), {"--tls", strCert.c_str(), strKey.c_str()});
        argv.push_back(nullptr);
        execvp("python3", const_cast<char* const*>(argv.data()));
        // _exit skips the parent's copied atexit handlers and buffers if exec fails; 127 marks the
        // failure.
        _exit(127);
    }
    close(output[1]);
    if (FILE* pOutput = fdopen(output[0], "r"))
    {
        unsigned uiPort = 0;
        // If the first output is not "PORT n", m_usPort keeps its initial value.
        if (fscanf(pOutput, "PORT %u", &uiPort) == 1)
            m_usPort = static_cast<uint16_t>(uiPort);
        fclose(pOutput);
    }
    else
        close(output[0]);
}

OriginServer::~OriginServer()
{
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGTERM);
        // waitpid reaps the terminated child so no zombie is left behind.
        waitpid(m_Pid, nullptr, 0);
    }
    std::error_code error;
    std::filesystem::remove_all(m_Directory, error);
}

std::string OriginServer::URL(const std::string& strPath) const
{
    return std::string(m_bTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_usPort) + strPath;
}
