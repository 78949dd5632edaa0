# shellcheck shell=bash
# Shared by the Wine MQTT tests: Debian's mosquitto on 127.0.0.1 with a
# config written into the current folder, a plain listener and TLS
# listeners whose certificates a CA made here signs. Source it after
# shell-checks.sh.
#   make_broker_ca                  ca.crt and ca.key
#   make_broker_cert NAME SAN       NAME.crt and NAME.key for the subjectAltName SAN
#   write_broker_conf PLAIN [TLS_PORT NAME]...
#                                   broker.conf: the plain port, and a TLS port
#                                   with NAME's certificate for each pair
#   start_broker PLAIN              starts it (its pid in $broker_pid) and waits
#                                   until it listens

make_broker_ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout ca.key -out ca.crt \
        -subj "/CN=Vantor test CA" 2>/dev/null
}

make_broker_cert() {
    echo "subjectAltName=$2" >"$1.ext"
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null &&
        openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
            -out "$1.crt" -extfile "$1.ext" 2>/dev/null
}

write_broker_conf() {
    local dir=$PWD
    {
        echo "persistence false"
        echo "per_listener_settings false"
        echo "allow_anonymous true"
        [ "$(id -u)" = 0 ] && echo "user root"
        echo "listener $1 127.0.0.1"
        shift
        while [ $# -ge 2 ]; do
            echo "listener $1 127.0.0.1"
            echo "cafile $dir/ca.crt"
            echo "certfile $dir/$2.crt"
            echo "keyfile $dir/$2.key"
            shift 2
        done
    } >broker.conf
}

start_broker() {
    /usr/sbin/mosquitto -c broker.conf >broker.log 2>&1 &
    broker_pid=$!
    local port=$1
    broker_listens() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
    wait_until 10 broker_listens
}
