#include "station_connection.h"


namespace audioengine::net {
namespace {

std::string request(const HttpUrl& url) {
  // HTTP/1.1 with the connection kept: an address that answers with an HLS playlist then goes on
  // to its segments over the same connection. A stream station answers as it always does (ICY or
  // HTTP/1.0, or chunked, which is decoded all the same), and its stream never ends anyway.
  return "GET " + url.path + " HTTP/1.1\r\n" + "Host: " + url.hostHeader() + "\r\n" +
         "User-Agent: Zvonlet/1.0\r\n"
         "Accept: */*\r\n"
         "Icy-MetaData: 1\r\n"
         "\r\n";
}

}  // namespace

StationConnection connectStation(const std::string& url, Clock::time_point deadline, const Dialing& dialing,
                                 NetError& error) {
  StationConnection connection;
  const auto fetch = [&](const HttpUrl& at, HttpAnswer& answer, NetError& failure) {
    connection.transport = dialServer(at, deadline, dialing, failure);
    return connection.transport && exchange(*connection.transport, request(at), deadline, answer, failure);
  };
  HttpUrl answered;
  HttpAnswer answer;
  if (!followRedirects(url, fetch, answered, answer, error)) return {};
  connection.url = answered.toString();
  connection.response = std::move(answer.response);
  connection.bodyStart = std::move(answer.bodyStart);
  return connection;
}

}  // namespace audioengine::net
